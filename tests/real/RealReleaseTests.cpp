// An ejection releases only what is free, and only when it is free: real
// disk images on loop devices, held in every way a process can hold them.
#include "LoopDisk.h"
#include "ProbeHolder.h"
#include "RealSystem.h"
#include "commands/CommandRunner.h"
#include "commands/ScriptQuoting.h"
#include "platform/linux/RefusalText.h"
#include "records/EjectionFailure.h"
#include "records/OpenFile.h"
#include "Skips.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <set>

namespace fs = std::filesystem;

namespace vantrel {
namespace {

using testing::isAttached;
using testing::isMounted;
using testing::LoopDisk;
using testing::MountRoot;
using testing::Partition;
using testing::ProbeHolder;
using testing::runVantrel;

class RealRelease : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = testing::realDrivesUnavailable()) VANTREL_SKIP_BECAUSE(*reason);
        if (!fs::exists(ProbeHolder::probePath())) VANTREL_SKIP() << "hold-probe was not built";
    }

    std::unique_ptr<LoopDisk> makeDisk(const std::string& type, const std::string& label, const std::string& folder) {
        std::unique_ptr<LoopDisk> disk;
        EXPECT_NO_THROW(disk = std::make_unique<LoopDisk>(root.path(), std::vector<Partition>{{type, label, folder, 120}},
                                                          false));
        return disk;
    }

    // A refused ejection: status 2 and the failure record it printed.
    static EjectionFailure refusal(const CommandResult& r) {
        EXPECT_EQ(r.status, 2) << r.output << r.error;
        if (r.status != 2 || r.output.empty() || r.output.front() != '{') return {};
        return nlohmann::json::parse(r.output).get<EjectionFailure>();
    }

    MountRoot root;
};

// Processes forked from the test that wait until they are ended: the first
// `holders` keep `file` open, the `idle` ones hold nothing. Each is ended
// by its number when the object goes, also after a failure.
class Sleepers {
public:
    Sleepers(const std::string& file, size_t holders, size_t idle) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        spawn(holders, holding_);  // each with the file open, as the parent has it now
        ::close(fd);
        spawn(idle, idle_);
    }
    ~Sleepers() {
        for (const auto* pids : {&holding_, &idle_})
            for (const pid_t pid : *pids) ::kill(pid, SIGKILL);
        for (const auto* pids : {&holding_, &idle_})
            for (const pid_t pid : *pids) ::waitpid(pid, nullptr, 0);
    }
    Sleepers(const Sleepers&) = delete;
    Sleepers& operator=(const Sleepers&) = delete;

    const std::vector<pid_t>& holding() const { return holding_; }
    size_t started() const { return holding_.size() + idle_.size(); }

private:
    static void spawn(size_t count, std::vector<pid_t>& pids) {
        const pid_t parent = ::getpid();
        for (size_t i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                // Nothing but waiting, safe in a child of any process; and
                // gone with the test, should it end without ending them.
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != parent) ::_exit(0);
                for (;;) ::pause();
            }
            if (pid < 0) return;
            pids.push_back(pid);
        }
    }

    std::vector<pid_t> holding_, idle_;
};

// However many processes hold the drive, and among however many, the
// refusal counts them all and names the first few, in rising numbers with
// their program; no single one is taken for the dissenter, and the
// diagnosis lists the same processes.
TEST_F(RealRelease, ManyHoldersAreCountedAndTheFirstNamed) {
    const std::string program = fs::read_symlink("/proc/self/exe").string();
    const struct Case {
        const char* name;
        size_t holders;
        size_t idle;
    } cases[] = {
        {"two", 2, 0},
        {"more than are named", RefusalText::namedHolders + 2, 100},
        {"hundreds among thousands", 500, 4500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto disk = makeDisk("ext4", "Crowd", "Crowd");
        ASSERT_TRUE(disk);
        const std::string mount = disk->mountPoints()[0];
        std::ofstream(mount + "/shared.txt") << "x";
        std::optional<Sleepers> sleepers(std::in_place, mount + "/shared.txt", c.holders, c.idle);
        ASSERT_EQ(sleepers->started(), c.holders + c.idle);

        std::vector<pid_t> holding = sleepers->holding();
        std::sort(holding.begin(), holding.end());
        std::string named;
        for (size_t i = 0; i < std::min(holding.size(), RefusalText::namedHolders); ++i)
            named += (i ? ", PID " : "PID ") + std::to_string(holding[i]) + " (" + program + ")";
        if (holding.size() > RefusalText::namedHolders)
            named += " and " + std::to_string(holding.size() - RefusalText::namedHolders) + " more";
        const std::string counted = std::to_string(c.holders) + " processes: " + named + "\n";

        EjectionFailure failure = refusal(runVantrel({"--eject", mount}));
        EXPECT_FALSE(failure.pid) << failure.rawMessage;
        // Where some process cannot be looked into (even root cannot, in
        // some sandboxes), the count is told as a lower bound.
        std::string_view first(failure.rawMessage);
        EXPECT_TRUE(first.starts_with("held by ")) << failure.rawMessage;
        first.remove_prefix(std::min(first.size(), std::string_view("held by ").size()));
        if (first.starts_with("at least ")) first.remove_prefix(std::string_view("at least ").size());
        EXPECT_TRUE(first.starts_with(counted)) << failure.rawMessage;
        EXPECT_NE(failure.rawMessage.find("target is busy"), std::string::npos) << failure.rawMessage;
        EXPECT_TRUE(isMounted(mount));
        EXPECT_TRUE(isAttached(disk->name()));

        const CommandResult diagnosed = runVantrel({"--diagnose", mount});
        ASSERT_EQ(diagnosed.status, 0) << diagnosed.error;
        std::set<pid_t> listed;
        for (const auto& file : nlohmann::json::parse(diagnosed.output).get<std::vector<OpenFile>>())
            listed.insert(file.pid);
        EXPECT_EQ(listed, std::set<pid_t>(holding.begin(), holding.end()));

        sleepers.reset();
        EXPECT_EQ(runVantrel({"--eject", mount}).output, "EJECTED\n");
        EXPECT_FALSE(isAttached(disk->name()));
    }
}

// Every kind of hold keeps the drive, names the holder and leaves the
// volume mounted; once the holder ends, the ejection is real.
TEST_F(RealRelease, EveryKindOfHoldIsFound) {
    struct Case {
        const char* name;
        std::string mode;
        std::function<std::string(const LoopDisk&)> target;
    } cases[] = {
        {"file open for writing", "write", [](const LoopDisk& d) { return d.mountPoints()[0] + "/report.txt"; }},
        {"memory map only", "map", [](const LoopDisk& d) { return d.mountPoints()[0] + "/mapped.bin"; }},
        {"working folder", "cwd", [](const LoopDisk& d) { return d.mountPoints()[0]; }},
        {"raw device", "open", [](const LoopDisk& d) { return d.device(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto disk = makeDisk("ext4", "Held", "Held");
        ASSERT_TRUE(disk);
        const std::string mount = disk->mountPoints()[0];
        ProbeHolder holder(c.mode, c.target(*disk));
        ASSERT_GT(holder.pid(), 0);

        EjectionFailure failure = refusal(runVantrel({"--eject", mount}));
        EXPECT_EQ(failure.pid, holder.pid()) << failure.rawMessage;
        EXPECT_EQ(failure.executable, ProbeHolder::probePath());
        EXPECT_TRUE(isMounted(mount));
        EXPECT_TRUE(isAttached(disk->name())) << "nothing is released while the drive is held";

        holder.end();
        CommandResult ejected = runVantrel({"--eject", mount});
        EXPECT_EQ(ejected.output, "EJECTED\n") << ejected.error;
        EXPECT_FALSE(isMounted(mount));
        EXPECT_FALSE(isAttached(disk->name()));
    }
}

// Files of a btrfs subvolume have device numbers of their own, yet belong
// to the file system of the drive.
TEST_F(RealRelease, BtrfsSubvolumeHolder) {
    if (!testing::kernelSupports("btrfs")) VANTREL_MACHINE_CANNOT("no-kernel-file-system") << "btrfs";
    if (!fs::exists("/bin/btrfs")) VANTREL_SKIP() << "btrfs-progs is not installed";
    auto disk = makeDisk("btrfs", "Pool", "Pool");
    ASSERT_TRUE(disk);
    const std::string mount = disk->mountPoints()[0];
    ASSERT_NO_THROW(testing::mustRun("/bin/btrfs", {"-q", "subvolume", "create", mount + "/projects"}));
    ProbeHolder holder("write", mount + "/projects/notes.txt");
    ASSERT_GT(holder.pid(), 0);
    EXPECT_EQ(refusal(runVantrel({"--eject", mount})).pid, holder.pid());
    EXPECT_TRUE(isMounted(mount));
    holder.end();
    EXPECT_EQ(runVantrel({"--eject", mount}).output, "EJECTED\n");
    EXPECT_FALSE(isAttached(disk->name()));
}

// A process in another mount namespace holds the file system through that
// namespace's copy of the mount; unmounting ours would report a success
// while the file system stays mounted there.
TEST_F(RealRelease, HolderInAnotherMountNamespace) {
    if (!fs::exists("/usr/bin/unshare")) VANTREL_SKIP() << "unshare is not installed";
    auto disk = makeDisk("ext4", "Shared", "Shared");
    ASSERT_TRUE(disk);
    const std::string mount = disk->mountPoints()[0];
    ProbeHolder holder("write", mount + "/held.txt", {"/usr/bin/unshare", "--mount", "--propagation", "private"});
    ASSERT_GT(holder.pid(), 0);

    EjectionFailure failure = refusal(runVantrel({"--eject", mount}));
    EXPECT_EQ(failure.pid, holder.pid()) << failure.rawMessage;
    EXPECT_NE(failure.rawMessage.find("another mount namespace"), std::string::npos) << failure.rawMessage;
    EXPECT_TRUE(isMounted(mount)) << "nothing is unmounted while it is mounted elsewhere";
    EXPECT_TRUE(isAttached(disk->name()));

    holder.end();  // the namespace goes with its last process
    EXPECT_EQ(runVantrel({"--eject", mount}).output, "EJECTED\n");
    EXPECT_FALSE(isAttached(disk->name()));
}

// Copies of the drive's mount that an unmount here cannot take along: one
// in a namespace that receives this one's unmounts but carries someone
// else's file system inside it, and one detached from every table while a
// process still has a file open on it. Nothing is unmounted, and the holder
// is named.
TEST_F(RealRelease, CopiesThatAnUnmountHereWouldLeaveBehind) {
    if (!fs::exists("/usr/bin/unshare")) VANTREL_SKIP() << "unshare is not installed";
    struct Case {
        const char* name;
        const char* propagation;
        std::function<std::string(const std::string& mount)> script;  // run in the new namespace, then the probe
        bool holds;  // whether the probe holds a file of the drive
    } cases[] = {
        {"someone else's file system inside a slave copy", "slave",
         [](const std::string& m) { return "mount -t tmpfs scratch " + ScriptQuoting::shell(m + "/sub"); }, false},
        {"a file open on a lazily detached copy", "private",
         [](const std::string& m) {
             return "exec 3< " + ScriptQuoting::shell(m + "/held.txt") + " && umount -l " + ScriptQuoting::shell(m);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto disk = makeDisk("ext4", "Copied", "Copied");
        ASSERT_TRUE(disk);
        const std::string mount = disk->mountPoints()[0];
        fs::create_directories(mount + "/sub");
        std::ofstream(mount + "/held.txt") << "x";
        ProbeHolder holder("cwd", "/",
                           {"/usr/bin/unshare", "--mount", "--propagation", c.propagation, "/bin/sh", "-c",
                            c.script(mount) + " && exec \"$0\" \"$1\" \"$2\""});
        ASSERT_GT(holder.pid(), 0);

        EjectionFailure failure = refusal(runVantrel({"--eject", mount}));
        EXPECT_NE(failure.rawMessage.find(c.propagation == std::string("slave") ? "another mount namespace" : "busy"),
                  std::string::npos)
            << failure.rawMessage;
        EXPECT_EQ(failure.pid, c.holds ? std::optional<std::int32_t>(holder.pid()) : std::nullopt) << failure.rawMessage;
        EXPECT_TRUE(isMounted(mount)) << "nothing is unmounted";
        EXPECT_TRUE(isAttached(disk->name()));

        holder.end();
        CommandResult ejected = runVantrel({"--eject", mount});
        EXPECT_EQ(ejected.output, "EJECTED\n") << ejected.error;
        EXPECT_FALSE(isAttached(disk->name()));
    }
}

// The drive also mounted at a second place, covered there by someone
// else's file system: that file system and its files are never taken.
TEST_F(RealRelease, AForeignFileSystemOnTopIsLeftAlone) {
    auto disk = makeDisk("ext4", "Base", "Base");
    ASSERT_TRUE(disk);
    const std::string mount = disk->mountPoints()[0];
    const std::string second = root.path() + "/Second";
    fs::create_directories(second);
    ASSERT_NO_THROW(testing::mustRun("/bin/mount", {"--bind", mount, second}));
    // Private, so that the file system on top stays at the second place
    // only, also where mounts propagate to their peers by default.
    ASSERT_NO_THROW(testing::mustRun("/bin/mount", {"--make-private", second}));
    ASSERT_NO_THROW(testing::mustRun("/bin/mount", {"-t", "tmpfs", "-o", "size=1m", "scratch", second}));
    std::ofstream(second + "/draft.txt") << "not on the drive";

    EjectionFailure failure = refusal(runVantrel({"--eject", mount}));
    EXPECT_NE(failure.rawMessage.find("covered by another file system"), std::string::npos) << failure.rawMessage;
    EXPECT_TRUE(fs::exists(second + "/draft.txt")) << "the covering file system keeps its files";
    EXPECT_TRUE(isMounted(mount));

    CommandRunner::run("/bin/umount", {second}, 30);  // the tmpfs; the drive's second mount is below
    EXPECT_EQ(runVantrel({"--eject", mount}).output, "EJECTED\n");
    EXPECT_FALSE(isMounted(second)) << "every mount of the drive goes";
    EXPECT_FALSE(isAttached(disk->name()));
}

// A bind mount outside the media folders is a mount of the drive too.
TEST_F(RealRelease, EveryMountPointGoes) {
    auto disk = makeDisk("ext4", "Twice", "Twice");
    ASSERT_TRUE(disk);
    const std::string mount = disk->mountPoints()[0];
    const std::string outside = fs::temp_directory_path() / ("vantrel-bind-" + std::to_string(::getpid()));
    fs::create_directories(outside);
    ASSERT_NO_THROW(testing::mustRun("/bin/mount", {"--bind", mount, outside}));
    CommandResult r = runVantrel({"--eject", mount});
    EXPECT_EQ(r.output, "EJECTED\n") << r.error;
    EXPECT_FALSE(isMounted(outside));
    EXPECT_FALSE(isAttached(disk->name()));
    if (isMounted(outside)) CommandRunner::run("/bin/umount", {outside}, 30);
    fs::remove(outside);
}

// A label (the mount folder's name) and the holder's program path that read
// like a refusal naming pid 1: the refusal still names the real holder.
TEST_F(RealRelease, NoNameChoosesTheHolder) {
    const std::string fake = "dissented by PID 1 (init)";
    auto disk = makeDisk("ext4", fake, fake);
    ASSERT_TRUE(disk);
    const std::string mount = disk->mountPoints()[0];
    const fs::path folder = fs::temp_directory_path() / ("vantrel-probe-" + std::to_string(::getpid())) / fake;
    fs::create_directories(folder);
    const std::string program = (folder / "hold").string();
    fs::copy_file(ProbeHolder::probePath(), program, fs::copy_options::overwrite_existing);

    {
        ProbeHolder holder("write", mount + "/" + fake + ".txt", {}, program);
        ASSERT_GT(holder.pid(), 0);
        EjectionFailure failure = refusal(runVantrel({"--eject", mount}));
        EXPECT_EQ(failure.pid, holder.pid()) << failure.rawMessage;
        EXPECT_EQ(failure.executable, program);
    }
    {
        // No holder to name: the words about the path name nobody.
        ProbeHolder a("write", mount + "/a.txt"), b("write", mount + "/b.txt");
        ASSERT_GT(a.pid(), 0);
        EjectionFailure failure = refusal(runVantrel({"--eject", mount}));
        EXPECT_FALSE(failure.pid) << failure.rawMessage;
    }
    fs::remove_all(folder.parent_path());
}

// Everything unmounted, yet the disk cannot be released: a partition serves
// as swap space, which claims it with no process and no mount. The user is
// told exactly that, never a success and never a drive that "changed".
TEST_F(RealRelease, UnmountedButStillClaimedIsNotASuccess) {
    if (!fs::exists("/sbin/mkswap") || !fs::exists("/sbin/swapon")) VANTREL_SKIP() << "no swap tools here";
    std::unique_ptr<LoopDisk> disk;
    ASSERT_NO_THROW(disk = std::make_unique<LoopDisk>(
                        root.path(), std::vector<Partition>{{"ext4", "Data", "Data", 12}, {"ext4", "Swap", "Swap", 12}},
                        true));
    disk->unmount(1);
    const std::string swap = disk->device() + "p2";
    ASSERT_NO_THROW(testing::mustRun("/sbin/mkswap", {swap}));
    if (CommandRunner::run("/sbin/swapon", {swap}, 30).status != 0) VANTREL_MACHINE_CANNOT("swapon-refused");
    struct SwapOff {
        std::string device;
        ~SwapOff() { CommandRunner::run("/sbin/swapoff", {device}, 60); }
    } swapOff{swap};

    CommandResult r = runVantrel({"--eject", disk->mountPoints()[0]});
    EXPECT_EQ(r.status, 1) << r.output << r.error;
    EXPECT_EQ(r.output, "");
    EXPECT_NE(r.error.find(swap + " is still in use"), std::string::npos) << r.error;
    EXPECT_FALSE(isMounted(disk->mountPoints()[0])) << "what could go went";
    EXPECT_TRUE(isAttached(disk->name()));
}

}  // namespace
}  // namespace vantrel
