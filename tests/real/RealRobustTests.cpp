// The real program where a file system stops answering, where mounts are
// stacked, and where the user cannot see every process. Everything runs in a
// mount namespace of the test's own, so that nobody else on the machine meets
// the unresponsive mount.
#include "LoopDisk.h"
#include "UnresponsiveFuse.h"
#include "records/Drive.h"
#include "commands/CommandRunner.h"
#include "platform/linux/LinuxIndexing.h"
#include "platform/linux/LinuxOpenFileTools.h"
#include "platform/linux/LinuxVolumeSource.h"
#include "platform/linux/MountTable.h"
#include "text/L10n.h"
#include "Skips.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::LoopDisk;
using testing::MountRoot;
using testing::Partition;
using testing::UnresponsiveFuse;
using Clock = std::chrono::steady_clock;

std::string vantrel() { return (fs::read_symlink("/proc/self/exe").parent_path() / "vantrel").string(); }

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::vector<MountedVolume> listedVolumes(const CommandResult& listed) {
    std::vector<MountedVolume> volumes;
    for (const auto& drive : nlohmann::json::parse(listed.output).get<std::vector<Drive>>())
        volumes.insert(volumes.end(), drive.volumes.begin(), drive.volumes.end());
    return volumes;
}

// A process that holds a file open on a volume until the test ends.
class Holder {
public:
    explicit Holder(const std::string& file) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(1);
            ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(1);
        }
        // Until the file is open: the child's standard output points at it.
        const std::string link = "/proc/" + std::to_string(pid_) + "/fd/1";
        for (int i = 0; i < 200; ++i) {
            std::error_code ec;
            if (fs::read_symlink(link, ec) == file) return;
            std::this_thread::sleep_for(10ms);
        }
    }
    ~Holder() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

class RealRobust : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = testing::realDrivesUnavailable()) VANTREL_SKIP_BECAUSE(*reason);
        if (auto reason = testing::enterPrivateMountNamespace()) VANTREL_SKIP_BECAUSE(*reason);
    }
    static void skipWithoutFuse() {
        if (auto reason = UnresponsiveFuse::unavailable()) VANTREL_SKIP_BECAUSE(*reason);
    }
};

// The FUSE mount is judged from the mount table and never touched: the
// listing goes on at once, and lsof is told to leave it alone.
TEST_F(RealRobust, ListingAndDiagnosisGoPastAnUnresponsiveFuseMount) {
    skipWithoutFuse();
    if (IsSkipped()) return;
    MountRoot root;
    std::unique_ptr<LoopDisk> first, second;
    std::unique_ptr<UnresponsiveFuse> stalled;
    ASSERT_NO_THROW({
        first = std::make_unique<LoopDisk>(root.path(), std::vector<Partition>{{"ext4", "Robust A", "A", 16}}, false);
        second = std::make_unique<LoopDisk>(root.path(), std::vector<Partition>{{"ext4", "Robust B", "B", 16}}, false);
        stalled = std::make_unique<UnresponsiveFuse>(root.path() + "/stalled");
    });
    const MountEntry* seen = MountTable::current()->visibleAt(stalled->mountPoint());
    ASSERT_TRUE(seen) << "the mount table was not read again after the mounts";
    EXPECT_EQ(seen->type, "fuse.vantrel-test");

    auto start = Clock::now();
    CommandResult listed = CommandRunner::run(vantrel(), {"--list"}, 30);
    const double listing = secondsSince(start);
    ASSERT_EQ(listed.status, 0) << listed.text();
    EXPECT_FALSE(listed.timedOut);
    EXPECT_LT(listing, 1.5) << "well under the time limit of one stalled call";
    std::vector<std::string> paths;
    for (const auto& v : listedVolumes(listed)) paths.push_back(v.path);
    for (const auto* disk : {first.get(), second.get()})
        EXPECT_NE(std::find(paths.begin(), paths.end(), disk->mountPoints()[0]), paths.end()) << listed.output;
    EXPECT_EQ(std::find(paths.begin(), paths.end(), stalled->mountPoint()), paths.end());

    const std::string held = first->mountPoints()[0] + "/held";
    Holder holder(held);
    const auto arguments = LinuxOpenFileTools::arguments(first->mountPoints()[0]);
    const std::vector<std::string> exemption{"-e", stalled->mountPoint()};
    EXPECT_NE(std::search(arguments.begin(), arguments.end(), exemption.begin(), exemption.end()), arguments.end());
    start = Clock::now();
    CommandResult diagnosed = CommandRunner::run(vantrel(), {"--diagnose", first->mountPoints()[0]}, 60);
    ASSERT_EQ(diagnosed.status, 0) << diagnosed.text();
    EXPECT_LT(secondsSince(start), 5.0);
    // The scan ran to its end. (Its remark that some process could not be
    // looked into may come even for root: a sandbox's supervisor can shut
    // root out.)
    EXPECT_EQ(diagnosed.error.find(L10n::text("diagnosis.timedOut")), std::string::npos) << diagnosed.error;
    const auto files = nlohmann::json::parse(diagnosed.output);
    ASSERT_EQ(files.size(), 1u) << diagnosed.output;
    EXPECT_EQ(files[0]["pid"], holder.pid());
    EXPECT_EQ(files[0]["path"], held);
}

// A daemon that takes requests and never answers holds whoever asks for
// good: a path into its file system is answered from the mount table, never
// looked up there, and the program ends at once; the drive's settings page
// gives up on such a drive at its time limit.
TEST_F(RealRobust, APathIntoAStuckDaemonsFileSystemIsNeverLookedUp) {
    skipWithoutFuse();
    if (IsSkipped()) return;
    MountRoot root;
    std::unique_ptr<UnresponsiveFuse> stuck;
    ASSERT_NO_THROW(stuck = std::make_unique<UnresponsiveFuse>(root.path() + "/stuck"));
    stuck->takeRequests();
    const std::string link = root.path() + "/into-stuck";
    fs::create_symlink(stuck->mountPoint() + "/inner/file", link);

    for (const std::string& path : {stuck->mountPoint() + "/inner", stuck->mountPoint() + "/a/b/c", link}) {
        for (const char* mode : {"--diagnose", "--eject"}) {
            const auto start = Clock::now();
            const CommandResult r = CommandRunner::run(vantrel(), {mode, path}, 20);
            EXPECT_FALSE(r.timedOut) << mode << " " << path << ": the program did not end";
            EXPECT_LT(secondsSince(start), 2.0) << mode << " " << path;
            EXPECT_EQ(r.status, 1) << mode << " " << path << ": " << r.text();
            EXPECT_EQ(r.error, L10n::text("drive.notMounted") + "\n") << mode << " " << path;
        }
    }

    IndexerSetup setup;
    setup.home = root.path();
    setup.configHome = root.path() + "/config";
    setup.balooPrograms = {"/bin/sh"};  // any program: Baloo counts as installed
    const LinuxIndexingTools indexing(setup);
    const auto start = Clock::now();
    const CommandResult status = indexing.status(stuck->mountPoint() + "/inner", 1);
    EXPECT_LT(secondsSince(start), 2.0);
    EXPECT_TRUE(status.timedOut) << status.text();
}

// A FUSE file system over a disk (as ntfs-3g mounts one) is local and must
// be looked at; when it stops answering, the volume source gives up on it
// at its time limit and goes on with the others.
TEST_F(RealRobust, AStalledDiskIsLeftOutAtTheTimeLimit) {
    skipWithoutFuse();
    if (IsSkipped()) return;
    MountRoot root;
    std::unique_ptr<LoopDisk> healthy, stalledDisk;
    std::unique_ptr<UnresponsiveFuse> stalled;
    ASSERT_NO_THROW({
        healthy = std::make_unique<LoopDisk>(root.path(), std::vector<Partition>{{"ext4", "Healthy", "healthy", 16}}, false);
        stalledDisk = std::make_unique<LoopDisk>(root.path(), std::vector<Partition>{{"ext4", "Stalled", "stalled", 16}}, false);
        stalledDisk->unmount(0);
        stalled = std::make_unique<UnresponsiveFuse>(root.path() + "/over-disk", stalledDisk->device());
    });
    EXPECT_EQ(LinuxSysfs().deviceOfMount(stalled->mountPoint()), stalledDisk->name()) << "told from the table";

    const LinuxVolumeSource source(LinuxSysfs(), 300ms);
    const auto paths = source.mountedVolumePaths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), stalled->mountPoint()), paths.end());
    for (const auto& call : std::vector<std::function<bool()>>{
             [&] { return !source.resources(stalled->mountPoint()); },
             [&] { return source.deviceNumber(stalled->mountPoint()) == 0; }}) {
        auto start = Clock::now();
        EXPECT_TRUE(call()) << "nothing is known of the stalled volume";
        const double waited = secondsSince(start);
        EXPECT_GE(waited, 0.3);
        EXPECT_LT(waited, 1.5);
    }

    // The whole program too: nothing else on its way touches the stalled path.
    // A sanitized build's leak check stops every thread at exit, which the
    // worker stuck in the stalled file system never allows: it is left out.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string before = sanitizer ? sanitizer : "";
    ::setenv("ASAN_OPTIONS", (before + (before.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    CommandResult listed = CommandRunner::run(vantrel(), {"--list"}, 20);
    if (sanitizer)
        ::setenv("ASAN_OPTIONS", before.c_str(), 1);
    else
        ::unsetenv("ASAN_OPTIONS");
    EXPECT_FALSE(listed.timedOut);
    EXPECT_EQ(listed.status, 0) << listed.text();
    EXPECT_NE(listed.output.find(healthy->name()), std::string::npos) << listed.output;

    auto values = source.resources(healthy->mountPoints()[0]);
    ASSERT_TRUE(values) << "the next volume is examined on a new worker";
    EXPECT_EQ(values->name, "Healthy");
    EXPECT_EQ(values->isLocal, true);
    EXPECT_NE(source.deviceNumber(healthy->mountPoints()[0]), 0u);
}

// Stacked at one path, the mounts make one volume: the one visible there.
TEST_F(RealRobust, StackedMountsListTheTopOnly) {
    MountRoot root;
    std::unique_ptr<LoopDisk> lower, upper;
    ASSERT_NO_THROW({
        lower = std::make_unique<LoopDisk>(root.path(), std::vector<Partition>{{"ext4", "Lower", "Stack", 16}}, false);
        upper = std::make_unique<LoopDisk>(root.path(), std::vector<Partition>{{"ext4", "Upper", "Upper", 16}}, false);
        upper->unmount(0);
    });
    const std::string stack = lower->mountPoints()[0];
    ASSERT_NO_THROW(testing::mustRun("/bin/mount", {upper->device(), stack}));
    struct Unmount {
        std::string path;
        ~Unmount() { CommandRunner::run("/bin/umount", {path}, 30); }
    } unmountUpper{stack};

    CommandResult listed = CommandRunner::run(vantrel(), {"--list"}, 30);
    ASSERT_EQ(listed.status, 0) << listed.text();
    std::vector<MountedVolume> atStack;
    for (const auto& v : listedVolumes(listed))
        if (v.path == stack) atStack.push_back(v);
    ASSERT_EQ(atStack.size(), 1u) << listed.output;
    EXPECT_EQ(atStack[0].bsdName, upper->name());
    EXPECT_EQ(atStack[0].name, "Upper");
    for (const auto& drive : nlohmann::json::parse(listed.output).get<std::vector<Drive>>())
        EXPECT_NE(drive.bsdName, lower->name()) << "the covered drive has no visible volume";
}

// lsof run by an ordinary user passes over root's processes without a word;
// the program says so beside the empty list.
TEST_F(RealRobust, DiagnosisAsAnOrdinaryUserSaysWhatItCannotSee) {
    if (!fs::exists("/usr/bin/setpriv")) VANTREL_SKIP() << "setpriv is missing";
    MountRoot root;
    std::unique_ptr<LoopDisk> disk;
    ASSERT_NO_THROW(
        disk = std::make_unique<LoopDisk>(root.path(), std::vector<Partition>{{"ext4", "Shared", "shared", 16}}, false));
    Holder holder(disk->mountPoints()[0] + "/held");
    // A copy of the program and its string tables that nobody can reach,
    // wherever the build folder is.
    char folder[] = "/tmp/vantrel-nobody-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const fs::path copy = fs::path(folder) / "vantrel";
    fs::copy_file(vantrel(), copy);
    const std::string tables = "Vantrel_VantrelCore.bundle";
    fs::copy(fs::path(vantrel()).parent_path() / tables, fs::path(folder) / tables, fs::copy_options::recursive);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    CommandResult asNobody = CommandRunner::run(
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", copy.string(), "--diagnose", disk->mountPoints()[0]}, 60);
    fs::remove_all(folder);
    EXPECT_EQ(asNobody.status, 0) << asNobody.error;
    EXPECT_EQ(asNobody.output, "[]\n");
    EXPECT_EQ(asNobody.error, L10n::text("diagnosis.inaccessibleFiles") + "\n");
}

// The table is kept while nothing changes, and read again after a mount.
TEST_F(RealRobust, TheMountTableIsReadAgainAfterAChange) {
    MountRoot root;
    const std::string path = root.path() + "/scratch";
    fs::create_directories(path);
    const auto before = MountTable::current();
    EXPECT_FALSE(before->visibleAt(path));
    ASSERT_EQ(::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=1m"), 0);
    const auto during = MountTable::current();
    ::umount2(path.c_str(), MNT_DETACH);
    ASSERT_TRUE(during->visibleAt(path));
    EXPECT_EQ(during->visibleAt(path)->type, "tmpfs");
    EXPECT_FALSE(MountTable::current()->visibleAt(path));
    fs::remove(path);
}

}  // namespace
}  // namespace vantrel
