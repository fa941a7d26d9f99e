// The drive a path leads to, and everything that uses it, on real loop
// drives: the path as the kernel follows it, holders that reach the drive
// by other paths than its mount point, and users that are no process (a
// loop device, an overlay, a swap file). The diagnosis lists every holder
// the ejection refuses for, and nothing is unmounted while a user remains.
#include "LoopDisk.h"
#include "ProbeHolder.h"
#include "RealSystem.h"
#include "records/Drive.h"
#include "commands/CommandRunner.h"
#include "records/EjectionFailure.h"
#include "records/OpenFile.h"
#include "text/L10n.h"
#include "CaseNames.h"
#include "Skips.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include "catalog/DiskCatalog.h"
#include "model/AccessSummary.h"
#include "model/DriveOperations.h"
#include "platform/linux/LinuxPorts.h"
#include "platform/linux/ScanHelper.h"
#include "service/OpenFileScan.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

namespace fs = std::filesystem;

namespace vantrel {
namespace {

using testing::isAttached;
using testing::isMounted;
using testing::LoopDisk;
using testing::MountRoot;
using testing::mustRun;
using testing::Partition;
using testing::ProbeHolder;
using testing::runVantrel;

// Undoes what a test set up (mounts, loop devices, swap), last first, by
// the handles the test kept; also when the test fails halfway.
class Undo {
public:
    ~Undo() {
        for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) (*it)();
    }
    void add(std::function<void()> step) { steps_.push_back(std::move(step)); }

private:
    std::vector<std::function<void()>> steps_;
};

void run(const std::string& executable, const std::vector<std::string>& arguments) {
    CommandRunner::run(executable, arguments, 30);
}

// A folder outside the media folders, removed at the end.
std::string scratchFolder(Undo& undo, const std::string& name) {
    const std::string path = "/tmp/vantrel-" + name + "-" + std::to_string(::getpid());
    fs::create_directories(path);
    undo.add([path] {
        std::error_code ec;
        fs::remove(path, ec);
    });
    return path;
}

void mountAt(Undo& undo, const std::vector<std::string>& arguments, const std::string& target) {
    std::vector<std::string> words = arguments;
    words.push_back(target);
    mustRun("/bin/mount", words);
    undo.add([target] { run("/bin/umount", {target}); });
}

bool listed(const std::string& disk) {
    const CommandResult r = runVantrel({"--list"});
    if (r.status != 0) return false;
    for (const auto& d : nlohmann::json::parse(r.output).get<std::vector<Drive>>())
        if (d.bsdName == disk) return true;
    return false;
}

class RealDriveUsers : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = testing::realDrivesUnavailable()) VANTREL_SKIP_BECAUSE(*reason);
        if (!fs::exists(ProbeHolder::probePath())) VANTREL_SKIP() << "hold-probe was not built";
    }

    std::unique_ptr<LoopDisk> makeDisk(const std::string& type, const std::string& folder,
                                       const std::string& under = {}) {
        std::unique_ptr<LoopDisk> disk;
        EXPECT_NO_THROW(disk = std::make_unique<LoopDisk>(under.empty() ? root.path() : under,
                                                          std::vector<Partition>{{type, folder, folder, 120}}, false));
        return disk;
    }

    MountRoot root;
};

// The mount the kernel reaches decides: ".." after a link leaves the link's
// target, not the folder its text names, and a link to a mount point is
// that mount point. A folder inside a drive is still no mount point.
TEST_F(RealDriveUsers, EjectsTheDriveThePathLeadsTo) {
    struct Case {
        const char* name;
        std::string path;  // below the test's root
        int ejected;       // 0: the drive at ROOT/Twin, 1: the one at ROOT/sub/Twin, -1: none
    } const cases[] = {
        {"up from a link into another folder", "/link/../Twin", 1},
        {"a link to a mount point", "/shortcut", 0},
        {"a link to a mount point, with a slash", "/shortcut/", 0},
        {"the plain mount point", "/sub/Twin", 1},
        {"a link into a drive", "/inside", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Undo undo;
        fs::create_directories(root.path() + "/sub/folder");
        auto near = makeDisk("ext4", "Twin");
        auto far = makeDisk("ext4", "Twin", root.path() + "/sub");
        ASSERT_TRUE(near && far);
        fs::create_directory(near->mountPoints()[0] + "/inner");
        for (const auto& [link, target] : {std::pair<std::string, std::string>{"/link", root.path() + "/sub/folder"},
                                          {"/shortcut", near->mountPoints()[0]},
                                          {"/inside", near->mountPoints()[0] + "/inner"}}) {
            fs::create_directory_symlink(target, root.path() + link);
            undo.add([path = root.path() + link] { fs::remove(path); });
        }
        undo.add([&] { fs::remove(root.path() + "/sub/folder"); });

        const CommandResult diagnosed = runVantrel({"--diagnose", root.path() + c.path});
        EXPECT_EQ(diagnosed.status, c.ejected < 0 ? 1 : 0) << diagnosed.error;
        const CommandResult r = runVantrel({"--eject", root.path() + c.path});
        if (c.ejected < 0) {
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_EQ(r.output, "");
        } else {
            EXPECT_EQ(r.output, "EJECTED\n") << r.error;
        }
        EXPECT_EQ(isAttached(near->name()), c.ejected != 0);
        EXPECT_EQ(isAttached(far->name()), c.ejected != 1);
    }
}

// Holders that reach the drive by another path than its mount point: the
// ejection refuses and names them, and the diagnosis lists each, with the
// path as the process sees it.
struct Hold {
    std::vector<std::string> launcher;
    std::string mode, path;
    std::string elsewhere;  // the other way to the drive, if any
};

struct ReachCase {
    const char* name;
    const char* fsType;
    std::function<std::optional<std::string>()> unavailable;  // why it cannot run here
    // Sets up around the drive mounted at MOUNT; says how to hold it.
    std::function<Hold(const std::string& mount, const LoopDisk&, Undo&)> setUp;
    // Whether PATH is what the diagnosis must show for the holder of pid PID.
    std::function<bool(const Hold&, const std::string& path, pid_t pid)> expected;
};

const std::vector<ReachCase>& reachCases() {
    auto always = [] { return std::optional<std::string>(); };
    static const std::vector<ReachCase> cases = {
        {"a bind mount of the drive elsewhere", "ext4", always,
         [](const std::string& mount, const LoopDisk&, Undo& undo) {
             fs::create_directory(mount + "/shared");
             const std::string elsewhere = scratchFolder(undo, "bind");
             mountAt(undo, {"--bind", mount + "/shared"}, elsewhere);
             return Hold{{}, "write", elsewhere + "/through-bind.txt", elsewhere};
         },
         [](const Hold& h, const std::string& path, pid_t) { return path == h.elsewhere + "/through-bind.txt"; }},
        {"a subvolume mounted outside the media folders", "btrfs",
         []() -> std::optional<std::string> {
             if (!testing::kernelSupports("btrfs")) return testing::expectedSkip("no-kernel-file-system") + ": btrfs";
             if (!fs::exists("/bin/btrfs")) return "btrfs-progs is not installed";
             return std::nullopt;
         },
         [](const std::string& mount, const LoopDisk& disk, Undo& undo) {
             mustRun("/bin/btrfs", {"-q", "subvolume", "create", mount + "/projects"});
             const std::string elsewhere = scratchFolder(undo, "subvolume");
             mountAt(undo, {"-o", "subvol=projects", disk.device()}, elsewhere);
             return Hold{{}, "write", elsewhere + "/notes.txt", elsewhere};
         },
         [](const Hold& h, const std::string& path, pid_t) { return path == h.elsewhere + "/notes.txt"; }},
        {"a bind mount in another mount namespace", "ext4",
         []() -> std::optional<std::string> {
             if (!fs::exists("/usr/bin/unshare")) return "unshare is not installed";
             return std::nullopt;
         },
         [](const std::string& mount, const LoopDisk&, Undo& undo) {
             const std::string elsewhere = scratchFolder(undo, "namespace");
             // The holder's own namespace binds the drive where nothing is mounted here.
             return Hold{{"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                          "mount --bind \"$0\" \"$1\" && exec \"$2\" \"$3\" \"$4\"", mount, elsewhere},
                         "write",
                         elsewhere + "/inside.txt",
                         elsewhere};
         },
         [](const Hold& h, const std::string& path, pid_t) { return path == h.elsewhere + "/inside.txt"; }},
        {"a path longer than PATH_MAX", "ext4", always,
         [](const std::string& mount, const LoopDisk&, Undo&) { return Hold{{}, "deep", mount, ""}; },
         [](const Hold&, const std::string& path, pid_t pid) {
             return path.rfind("/proc/" + std::to_string(pid) + "/fd/", 0) == 0;
         }},
    };
    return cases;
}

class RealDriveReach : public RealDriveUsers, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(RealDriveReach, TheDiagnosisListsEveryHolderTheEjectionRefusesFor) {
    const ReachCase& c = reachCases()[GetParam()];
    if (const auto why = c.unavailable()) VANTREL_SKIP_BECAUSE(*why);
    auto disk = makeDisk(c.fsType, "Reached");
    ASSERT_TRUE(disk);
    const std::string mount = disk->mountPoints()[0];
    Undo undo;
    Hold hold;
    ASSERT_NO_THROW(hold = c.setUp(mount, *disk, undo));
    ProbeHolder holder(hold.mode, hold.path, hold.launcher);
    ASSERT_GT(holder.pid(), 0);

    const CommandResult diagnosed = runVantrel({"--diagnose", mount});
    ASSERT_EQ(diagnosed.status, 0) << diagnosed.error;
    bool seen = false;
    for (const auto& f : nlohmann::json::parse(diagnosed.output).get<std::vector<OpenFile>>())
        seen = seen || (f.pid == holder.pid() && c.expected(hold, f.path, holder.pid()));
    EXPECT_TRUE(seen) << diagnosed.output;

    // The application's own operations see the same holder: the
    // monitoring pass that gives the card its counts and the Eject
    // button its state, and the administrator's list (the scan helper,
    // run directly as root).
    const std::vector<OpenFile> listed = nlohmann::json::parse(diagnosed.output).get<std::vector<OpenFile>>();
    const CoreDriveOperations operations(linuxPorts());
    const Drive drive = DiskCatalog::containing(linuxPorts(), mount);
    const std::vector<std::optional<Diagnosis>> passed = operations.diagnoseAll({drive});
    ASSERT_EQ(passed.size(), 1u);
    ASSERT_TRUE(passed[0]);
    EXPECT_EQ(passed[0]->files, listed) << "the card and --diagnose disagree";
    const AccessSummary card = AccessSummary::of(*passed[0]);
    EXPECT_GE(card.writingCount, 1) << "the Eject button would be enabled while a file is open for writing";
    const Diagnosis administrators = operations.diagnose(drive, std::nullopt, true);
    EXPECT_TRUE(administrators.administrator);
    bool inList = false;
    for (const auto& f : administrators.files)
        inList = inList || (f.pid == holder.pid() && c.expected(hold, f.path, f.pid));
    EXPECT_TRUE(inList) << "the administrator's list misses the holder";
    EXPECT_EQ(administrators.complete, !administrators.note.has_value()) << administrators.note.value_or("");

    const CommandResult refused = runVantrel({"--eject", mount});
    EXPECT_EQ(refused.status, 2) << refused.output << refused.error;
    ASSERT_FALSE(refused.output.empty());
    ASSERT_EQ(refused.output.front(), '{') << refused.output;
    EXPECT_EQ(nlohmann::json::parse(refused.output).get<EjectionFailure>().pid, holder.pid()) << refused.output;
    EXPECT_TRUE(isMounted(mount));
    EXPECT_TRUE(isAttached(disk->name()));
    holder.end();

    // Once the holder is gone, every one of them says so.
    const auto after = operations.diagnoseAll({drive});
    ASSERT_TRUE(after[0]);
    EXPECT_EQ(AccessSummary::of(*after[0]).writingCount, 0);
}

INSTANTIATE_TEST_SUITE_P(RealDriveUsers, RealDriveReach, ::testing::Range<std::size_t>(0, reachCases().size()),
                         [](const auto& info) { return testing::caseName(reachCases()[info.param].name); });

// The administrator's helper, out of time, says so: its list is incomplete
// with the time-out's remark, never complete. Given its time, the same
// helper lists the holder, and a bind mount of / placed where drives are
// mounted is no drive it searches.
TEST_F(RealDriveUsers, TheAdministratorsHelperSaysWhenItRanOutOfTime) {
    auto disk = makeDisk("ext4", "Timed");
    ASSERT_TRUE(disk);
    const std::string mount = disk->mountPoints()[0];
    ProbeHolder holder("write", mount + "/held.txt");
    ASSERT_GT(holder.pid(), 0);

    const auto late = OpenFileScan::decodeHelperAnswer(ScanHelper::run({mount}, linuxPorts(), 0).output);
    ASSERT_TRUE(late);
    EXPECT_TRUE(late->result.timedOut);
    const auto inTime = OpenFileScan::decodeHelperAnswer(ScanHelper::run({mount}, linuxPorts()).output);
    ASSERT_TRUE(inTime);
    EXPECT_FALSE(inTime->result.timedOut);
    EXPECT_NE(inTime->result.output.find(mount + "/held.txt"), std::string::npos);

    Undo undo;
    const std::string rootBound = root.path() + "/system";
    fs::create_directories(rootBound);
    mountAt(undo, {"--bind", "/"}, rootBound);
    EXPECT_EQ(ScanHelper::run({rootBound}, linuxPorts()).status, ScanHelper::refusedPath);
}

// Run inside a pid namespace of its own, the diagnosis cannot see the
// processes outside it, and says so beside what it found.
TEST_F(RealDriveUsers, ADiagnosisThatCannotSeeEveryProcessSaysSo) {
    if (!fs::exists("/usr/bin/unshare")) VANTREL_SKIP() << "unshare is not installed";
    auto disk = makeDisk("ext4", "Hidden");
    ASSERT_TRUE(disk);
    const std::string mount = disk->mountPoints()[0];
    ProbeHolder holder("write", mount + "/outside.txt");
    ASSERT_GT(holder.pid(), 0);
    const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "vantrel").string();
    const CommandResult inside = CommandRunner::run(
        "/usr/bin/unshare", {"--pid", "--fork", "--mount-proc", program, "--diagnose", mount}, 60);
    if (inside.status != 0 && inside.output.empty()) VANTREL_MACHINE_CANNOT("no-pid-namespace") << inside.error;
    EXPECT_EQ(inside.status, 0) << inside.error;
    EXPECT_NE(inside.error.find(L10n::text("diagnosis.otherProcessesUnseen")), std::string::npos) << inside.error;

    const CommandResult here = runVantrel({"--diagnose", mount});
    EXPECT_EQ(here.error.find(L10n::text("diagnosis.otherProcessesUnseen")), std::string::npos) << here.error;
}

// A mapped file whose own name ends in " (deleted)" is a file still there,
// told apart from one that was removed.
TEST_F(RealDriveUsers, AMappedFileNamedLikeARemovedOneIsNotRemoved) {
    auto disk = makeDisk("ext4", "Maps");
    ASSERT_TRUE(disk);
    const std::string mount = disk->mountPoints()[0];
    ProbeHolder named("map", mount + "/notes (deleted)");
    ProbeHolder removed("map", mount + "/gone.bin");
    ASSERT_GT(named.pid(), 0);
    ASSERT_GT(removed.pid(), 0);
    fs::remove(mount + "/gone.bin");

    const CommandResult diagnosed = runVantrel({"--diagnose", mount});
    ASSERT_EQ(diagnosed.status, 0) << diagnosed.error;
    std::map<pid_t, std::pair<std::string, std::string>> seen;  // pid: descriptor, path
    for (const auto& f : nlohmann::json::parse(diagnosed.output).get<std::vector<OpenFile>>())
        seen[f.pid] = {f.descriptor, f.path};
    EXPECT_EQ(seen[named.pid()], std::make_pair(std::string("mem"), mount + "/notes (deleted)")) << diagnosed.output;
    EXPECT_EQ(seen[removed.pid()], std::make_pair(std::string("DEL"), mount + "/gone.bin")) << diagnosed.output;
}

// Users of the drive that are no process: each refuses the ejection with
// its cause named before anything is unmounted, is named by the diagnosis,
// and once it is gone the drive ejects.
struct NonProcessUse {
    const char* name;
    std::function<std::optional<std::string>()> unavailable;  // why it cannot run here
    // Sets up the user of the drive mounted at MOUNT; returns the words that
    // must name it, or why it cannot be set up here.
    std::function<std::string(const std::string& mount, Undo&, std::optional<std::string>& cannot)> setUp;
};

const std::vector<NonProcessUse>& nonProcessUses() {
    static const std::vector<NonProcessUse> cases = {
        {"a disk image attached to a loop device and mounted elsewhere",
         [] { return std::optional<std::string>(); },
         [](const std::string& mount, Undo& undo, std::optional<std::string>&) {
             const std::string image = mount + "/inner.img";
             std::ofstream(image).close();
             fs::resize_file(image, 8 * 1024 * 1024);
             mustRun("/sbin/mkfs.ext4", {"-F", "-q", image});
             std::string loop = mustRun("/sbin/losetup", {"--find", "--show", image});
             loop.erase(loop.find_last_not_of('\n') + 1);
             undo.add([loop] { run("/sbin/losetup", {"-d", loop}); });
             const std::string target = scratchFolder(undo, "image");
             mountAt(undo, {loop}, target);
             return "used by the loop device " + loop + " mounted at " + target;
         }},
        {"an overlay with its layers on the drive",
         []() -> std::optional<std::string> {
             if (!testing::kernelSupports("overlay")) return testing::expectedSkip("no-kernel-file-system") + ": overlay";
             return std::nullopt;
         },
         [](const std::string& mount, Undo& undo, std::optional<std::string>&) {
             for (const char* layer : {"/lower", "/upper", "/work"}) fs::create_directory(mount + layer);
             const std::string target = scratchFolder(undo, "overlay");
             mountAt(undo,
                     {"-t", "overlay", "overlay", "-o",
                      "lowerdir=" + mount + "/lower,upperdir=" + mount + "/upper,workdir=" + mount + "/work"},
                     target);
             return "used by the overlay mounted at " + target;
         }},
        {"a swap file on the drive",
         []() -> std::optional<std::string> {
             if (!fs::exists("/proc/swaps")) return testing::expectedSkip("swapon-refused") + ": no /proc/swaps";
             if (!fs::exists("/sbin/swapon") || !fs::exists("/sbin/mkswap")) return "mkswap or swapon is missing";
             return std::nullopt;
         },
         [](const std::string& mount, Undo& undo, std::optional<std::string>& cannot) {
             const std::string file = mount + "/swapfile";
             {
                 std::ofstream out(file, std::ios::binary);
                 const std::string block(1024 * 1024, '\0');
                 for (int i = 0; i < 8; ++i) out << block;
             }
             fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
             mustRun("/sbin/mkswap", {file});
             const CommandResult on = CommandRunner::run("/sbin/swapon", {file}, 30);
             if (on.status != 0) {
                 cannot = testing::expectedSkip("swapon-refused") + ": " + on.error;
                 return std::string();
             }
             undo.add([file] { run("/sbin/swapoff", {file}); });
             return "used by the swap file " + file;
         }},
    };
    return cases;
}

class RealDriveNonProcessUse : public RealDriveUsers, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(RealDriveNonProcessUse, KeepsEveryVolumeMounted) {
    const NonProcessUse& c = nonProcessUses()[GetParam()];
    if (const auto why = c.unavailable()) VANTREL_SKIP_BECAUSE(*why);
    // Two volumes: the free one must stay mounted too.
    std::unique_ptr<LoopDisk> disk;
    ASSERT_NO_THROW(disk = std::make_unique<LoopDisk>(
                        root.path(), std::vector<Partition>{{"ext4", "Used", "Used", 40}, {"ext4", "Free", "Free", 12}},
                        true));
    std::string cause;
    {
        Undo undo;
        std::optional<std::string> cannot;
        ASSERT_NO_THROW(cause = c.setUp(disk->mountPoints()[0], undo, cannot));
        if (cannot) VANTREL_SKIP_BECAUSE(*cannot);
        const CommandResult refused = runVantrel({"--eject", disk->mountPoints()[1]});
        EXPECT_EQ(refused.status, 2) << refused.output << refused.error;
        ASSERT_FALSE(refused.output.empty());
        ASSERT_EQ(refused.output.front(), '{') << refused.output;
        const std::string message = nlohmann::json::parse(refused.output).get<EjectionFailure>().rawMessage;
        EXPECT_NE(message.find(cause), std::string::npos) << message;
        for (const auto& mount : disk->mountPoints()) EXPECT_TRUE(isMounted(mount)) << mount;
        EXPECT_TRUE(isAttached(disk->name()));
        EXPECT_TRUE(listed(disk->name()));

        const CommandResult diagnosed = runVantrel({"--diagnose", disk->mountPoints()[0]});
        EXPECT_EQ(diagnosed.status, 0);
        EXPECT_NE(diagnosed.error.find(cause.substr(std::string("used by ").size())), std::string::npos)
            << diagnosed.error;
        // The monitoring pass carries the same note.
        const Drive drive = DiskCatalog::containing(linuxPorts(), disk->mountPoints()[0]);
        const auto passed = CoreDriveOperations(linuxPorts()).diagnoseAll({drive});
        ASSERT_TRUE(passed[0]);
        EXPECT_NE(passed[0]->note.value_or("").find(cause.substr(std::string("used by ").size())),
                  std::string::npos)
            << passed[0]->note.value_or("");

        // In French, all of it.
        const std::string program = (fs::read_symlink("/proc/self/exe").parent_path() / "vantrel").string();
        const CommandResult enFrancais = CommandRunner::run(
            "/usr/bin/env", {"LANGUAGE=fr", "LC_ALL=fr_FR.UTF-8", program, "--diagnose", disk->mountPoints()[0]}, 60);
        EXPECT_NE(enFrancais.error.find("Le disque est aussi utilisé par "), std::string::npos) << enFrancais.error;
        for (const char* english : {"the loop device", "the overlay", "the swap file", "mounted at", "its image",
                                    "its layer", "used by"})
            EXPECT_EQ(enFrancais.error.find(english), std::string::npos) << english << ": " << enFrancais.error;
    }
    const CommandResult ejected = runVantrel({"--eject", disk->mountPoints()[0]});
    EXPECT_EQ(ejected.output, "EJECTED\n") << ejected.error;
}

INSTANTIATE_TEST_SUITE_P(RealDriveUsers, RealDriveNonProcessUse,
                         ::testing::Range<std::size_t>(0, nonProcessUses().size()), [](const auto& info) { return testing::caseName(nonProcessUses()[info.param].name); });

// The refusal's executable is the path the holder really runs, a line
// break in it too.
TEST_F(RealDriveUsers, TheRefusalCarriesTheHoldersRealPath) {
    auto disk = makeDisk("ext4", "Named");
    ASSERT_TRUE(disk);
    Undo undo;
    const std::string folder = scratchFolder(undo, "program");
    const std::string program = folder + "/hold\nprobe (x)";
    fs::copy_file(ProbeHolder::probePath(), program);
    undo.add([program] { fs::remove(program); });
    ProbeHolder holder("write", disk->mountPoints()[0] + "/held.txt", {}, program);
    ASSERT_GT(holder.pid(), 0);
    const CommandResult refused = runVantrel({"--eject", disk->mountPoints()[0]});
    ASSERT_EQ(refused.status, 2) << refused.error;
    const EjectionFailure failure = nlohmann::json::parse(refused.output).get<EjectionFailure>();
    EXPECT_EQ(failure.pid, holder.pid());
    EXPECT_EQ(failure.executable, program);
}

// One file system mounted at several media folders is one name.
TEST_F(RealDriveUsers, AFileSystemAtSeveralFoldersIsNamedOnce) {
    auto disk = makeDisk("ext4", "Single");
    ASSERT_TRUE(disk);
    Undo undo;
    const std::string second = root.path() + "/Again";
    fs::create_directory(second);
    undo.add([second] { fs::remove(second); });
    mountAt(undo, {"--bind", disk->mountPoints()[0]}, second);
    const CommandResult r = runVantrel({"--list"});
    ASSERT_EQ(r.status, 0) << r.error;
    for (const auto& d : nlohmann::json::parse(r.output).get<std::vector<Drive>>())
        if (d.bsdName == disk->name()) {
            EXPECT_EQ(d.name, "Single");
            EXPECT_EQ(d.volumes.size(), 2u);
        }
}

}  // namespace
}  // namespace vantrel
