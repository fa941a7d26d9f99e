// The open-file scan that walks /proc, against lsof itself on the same real
// drives at the same moment: once the core has read them, both answers must
// hold the same records. Disk images on loop devices, held by hold-probe in
// every way a process can hold a drive. Everything runs in a mount namespace
// of the test's own, so that nobody else on the machine meets its mounts.
//
// Where lsof is wrong, the walk is held to what is true instead; each such
// case says what lsof answers:
// - A btrfs subvolume has a device number of its own. lsof compares each
//   file's number with the mount point's, and misses every file in a
//   subvolume; maps give the file system's number, which it misses too.
// - A mapped file whose name holds a line feed: maps writes it as "\012",
//   and lsof reports "NAME\012... (stat: No such file or directory)"
//   without a size.
// - A Unix socket bound to a name on the drive: neither reports it (its
//   descriptor lies on the socket file system, not on the drive).
#include "LoopDisk.h"
#include "ProbeHolder.h"
#include "UnresponsiveFuse.h"
#include "catalog/DiskCatalog.h"
#include "commands/CommandRunner.h"
#include "platform/linux/LinuxOpenFileTools.h"
#include "platform/linux/LinuxPorts.h"
#include "platform/linux/ProcOpenFiles.h"
#include "platform/linux/ProcfsWalk.h"
#include "platform/macos/LsofTools.h"
#include "ports/OpenFileTools.h"
#include "ports/SystemPorts.h"
#include "records/Diagnosis.h"
#include "service/DiskService.h"
#include "service/LsofParser.h"
#include "text/L10n.h"
#include "Skips.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace vantrel {
namespace {

using testing::LoopDisk;
using testing::MountRoot;
using testing::Partition;
using testing::ProbeHolder;
using Clock = std::chrono::steady_clock;

const std::string lsofPath = "/usr/bin/lsof";
const std::vector<std::string> asNobody{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

// lsof as the plain scan ran it before: the same arguments, nothing left out.
CommandResult lsof(const std::string& mount) {
    return CommandRunner::run(lsofPath, {"-n", "-P", "-F0pcufatns", "+f", "--", mount}, 60);
}

CommandResult walk(const std::string& mount, double timeout = 60) {
    std::optional<CommandResult> r = ProcOpenFiles::list(mount, timeout);
    EXPECT_TRUE(r) << "the walk did not answer for " << mount;
    return r.value_or(CommandResult{});
}

std::vector<OpenFile> records(const CommandResult& r, const std::vector<std::string>& mounts) {
    return LsofParser::parse(r.output, mounts, [](const std::string& path) {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0;
    });
}

// One line per record, every field, so that a difference reads at once.
std::string describe(const OpenFile& f) {
    std::ostringstream line;
    line << f.pid << " " << LsofParser::encodeName(f.command) << " uid=" << (f.uid ? std::to_string(*f.uid) : "-")
         << " " << f.descriptor << " [" << f.access << "] " << f.type
         << " size=" << (f.bytes ? std::to_string(*f.bytes) : "-") << " " << LsofParser::encodeName(f.path);
    if (f.processIdentity)
        line << " identity=" << f.processIdentity->uid << "," << f.processIdentity->executable << ","
             << f.processIdentity->startedSeconds << "." << f.processIdentity->startedMicroseconds;
    return line.str();
}

std::vector<std::string> described(const std::vector<OpenFile>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(describe(f));
    return out;
}

std::vector<OpenFile> of(const std::vector<OpenFile>& files, pid_t pid) {
    std::vector<OpenFile> out;
    for (const auto& f : files)
        if (f.pid == pid) out.push_back(f);
    return out;
}

// Whether some process (not a kernel thread) shuts this one out: then the
// walk answers status 2, even as root (a sandbox's own supervisor may).
bool someProcessIsClosed() {
    bool closed = false;
    procfs::forEachProcess("/proc", [&](const procfs::ProcessFolder& process) {
        struct statx sx;
        if (procfs::examine(process.fd, "cwd", sx) == procfs::Look::denied && !procfs::isKernelThread(process.fd))
            closed = true;
    });
    return closed;
}

class RealOpenFileScan : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = testing::realDrivesUnavailable()) VANTREL_SKIP_BECAUSE(*reason);
        if (!fs::exists(lsofPath)) VANTREL_SKIP() << "lsof is not installed";
        if (!fs::exists(ProbeHolder::probePath())) VANTREL_SKIP() << "hold-probe was not built";
        if (auto reason = testing::enterPrivateMountNamespace()) VANTREL_SKIP_BECAUSE(*reason);
    }

    std::unique_ptr<LoopDisk> makeDisk(const std::string& type, const std::string& folder, int megabytes = 32) {
        std::unique_ptr<LoopDisk> disk;
        EXPECT_NO_THROW(disk = std::make_unique<LoopDisk>(
                            root.path(), std::vector<Partition>{{type, "Scan", folder, megabytes}}, false));
        return disk;
    }

    MountRoot root;
};

// One process per way of holding the drive. `descriptor` is what the scan
// must show for it: a name lsof uses, "#" for a descriptor number, or
// nothing when no file may be listed.
struct Hold {
    const char* what;
    const char* mode;
    std::string path;  // below the mount point; an absolute path as it is
    const char* descriptor;
    const char* access;
    const char* type;
    bool runFromDrive = false;  // the probe is a copy on the drive
    bool asNobody = false;
    bool removed = false;  // the file is removed once held
    size_t count = 1;
};

TEST_F(RealOpenFileScan, EveryKindOfHolderGivesLsofsRecords) {
    auto disk = makeDisk("ext4", "Kinds");
    ASSERT_TRUE(disk);
    const std::string mount = disk->mountPoints()[0];
    const Hold holds[] = {
        {"file read", "open", "read.txt", "#", "r", "REG"},
        {"file written", "write", "written.txt", "#", "w", "REG"},
        {"file read and written", "update", "updated.txt", "#", "u", "REG"},
        {"folder open", "folder", "folder", "#", "r", "DIR"},
        {"working folder", "cwd", "folder", "cwd", " ", "DIR"},
        {"root folder", "root", "folder", "rtd", " ", "DIR"},
        {"program on the drive", "cwd", "/", "txt", " ", "REG", true},
        {"memory map", "map", "mapped.bin", "mem", " ", "REG"},
        {"named pipe", "fifo", "pipe", "#", "u", "FIFO"},
        {"unix socket", "socket", "socket", nullptr, nullptr, nullptr},
        {"another user's process", "open", "shared.txt", "#", "r", "REG", false, true},
        {"accented name", "open", "Cl\xC3\xA9.txt", "#", "r", "REG"},
        {"line feed in the name", "open", "a\nb.txt", "#", "r", "REG"},
        {"backslash in the name", "open", "back\\x41slash.txt", "#", "r", "REG"},
        {"caret in the name", "open", "lit^A.txt", "#", "r", "REG"},
        {"removed while open", "open", "removed.txt", "#", "r", "REG", false, false, true},
        {"removed while mapped", "map", "removed.bin", "DEL", " ", "REG", false, false, true},
        // Enough that the process's descriptors are shared out among threads.
        {"600 files", "files", "many", "#", "r", "REG", false, false, false, 600},
    };
    fs::create_directories(mount + "/folder");
    fs::create_directories(mount + "/many");
    for (int i = 0; i < 600; ++i) std::ofstream(mount + "/many/file-" + std::to_string(i) + ".txt") << i;
    for (const char* name : {"read.txt", "updated.txt", "shared.txt", "Cl\xC3\xA9.txt", "a\nb.txt",
                             "back\\x41slash.txt", "lit^A.txt", "removed.txt"})
        std::ofstream(mount + "/" + name) << "contents";
    const std::string program = mount + "/hold-from-drive";
    fs::copy_file(ProbeHolder::probePath(), program);
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);

    std::vector<std::unique_ptr<ProbeHolder>> holders;
    for (const Hold& h : holds) {
        const std::string path = h.path.front() == '/' ? h.path : mount + "/" + h.path;
        const std::vector<std::string> launcher = h.asNobody ? asNobody : std::vector<std::string>{};
        holders.push_back(
            std::make_unique<ProbeHolder>(h.mode, path, launcher, h.runFromDrive ? program : std::string()));
        ASSERT_GT(holders.back()->pid(), 0) << h.what;
        if (h.removed) fs::remove(path);
    }

    const CommandResult walked = walk(mount);
    const CommandResult listed = lsof(mount);
    ASSERT_EQ(listed.status, 0) << listed.error;
    EXPECT_FALSE(walked.timedOut);
    EXPECT_EQ(walked.status, someProcessIsClosed() ? 2 : 0);
    const std::vector<OpenFile> fromWalk = records(walked, {mount});
    EXPECT_EQ(described(fromWalk), described(records(listed, {mount})));

    // One walk for several drives (the monitoring pass) tells each drive
    // what a walk of its own tells, and nothing of the others'.
    auto other = makeDisk("ext4", "Other");
    ASSERT_TRUE(other);
    const std::string otherMount = other->mountPoints()[0];
    std::ofstream(otherMount + "/elsewhere.txt") << "contents";
    ProbeHolder elsewhere("open", otherMount + "/elsewhere.txt");
    const auto many = ProcOpenFiles::listMany({mount, otherMount, mount + "/", otherMount + "/nowhere"}, 60);
    ASSERT_EQ(many.size(), 4u);
    ASSERT_TRUE(many[0] && many[1] && many[2]);
    EXPECT_FALSE(many[3]) << "nothing is mounted there";
    EXPECT_EQ(described(records(*many[0], {mount})), described(fromWalk));
    EXPECT_EQ(many[2]->output, many[0]->output) << "one mount point, however written";
    const std::vector<OpenFile> onOther = records(*many[1], {otherMount});
    ASSERT_EQ(onOther.size(), 1u) << ::testing::PrintToString(described(onOther));
    EXPECT_EQ(onOther.front().pid, elsewhere.pid());
    EXPECT_EQ(onOther.front().path, otherMount + "/elsewhere.txt");
    elsewhere.end();

    // Not two empty answers: each holder is there, as what it holds.
    for (size_t i = 0; i < std::size(holds); ++i) {
        const Hold& h = holds[i];
        SCOPED_TRACE(h.what);
        const std::vector<OpenFile> held = of(fromWalk, holders[i]->pid());
        if (!h.descriptor) {
            EXPECT_EQ(described(held), std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(held.size(), h.count) << ::testing::PrintToString(described(held));
        const OpenFile& f = held.front();
        if (std::string(h.descriptor) == "#")
            EXPECT_TRUE(!f.descriptor.empty() && std::all_of(f.descriptor.begin(), f.descriptor.end(), ::isdigit))
                << f.descriptor;
        else
            EXPECT_EQ(f.descriptor, h.descriptor);
        EXPECT_EQ(f.access, h.access);
        EXPECT_EQ(f.type, h.type);
        EXPECT_EQ(f.uid, h.asNobody ? 65534u : 0u);
        std::string path = h.runFromDrive ? program : mount + "/" + h.path;
        if (h.removed && f.descriptor != "DEL") path += " (deleted)";
        if (h.count == 1) {
            EXPECT_EQ(f.path, path);
        }
    }

    // The whole diagnosis too: merged, sorted and with identities, through
    // the adapter as the program has it and through bare lsof.
    const SystemPorts& ports = linuxPorts();
    const LsofTools bareLsof(lsofPath, "/usr/bin/base64");
    const SystemPorts viaLsof{ports.diskTools, ports.arbitration, ports.volumes,  ports.administrator, bareLsof,
                              ports.processes, ports.loginItems,  ports.indexing, ports.previewServices};
    const Drive drive = DiskCatalog::containing(ports, mount);
    const Diagnosis native = DiskService::diagnose(ports, drive, std::nullopt, false);
    const Diagnosis throughLsof = DiskService::diagnose(viaLsof, drive, std::nullopt, false);
    EXPECT_EQ(described(native.files), described(throughLsof.files));
    EXPECT_GE(native.files.size(), 616u);
    EXPECT_EQ(native.note.has_value(), someProcessIsClosed()) << native.note.value_or("");

    for (auto& holder : holders) holder->end();
}

// A btrfs subvolume's files and the maps of files on btrfs, which lsof
// misses (see the top), and a holder in a mount namespace of its own,
// reaching the subvolume through that namespace's copy of the mount.
TEST_F(RealOpenFileScan, BtrfsSubvolumesAndMapsAreFound) {
    if (!testing::kernelSupports("btrfs")) VANTREL_MACHINE_CANNOT("no-kernel-file-system") << "btrfs";
    if (!fs::exists("/bin/btrfs")) VANTREL_SKIP() << "btrfs-progs is not installed";
    if (!fs::exists("/usr/bin/unshare")) VANTREL_SKIP() << "unshare is not installed";
    auto disk = makeDisk("btrfs", "Pool", 120);
    ASSERT_TRUE(disk);
    const std::string mount = disk->mountPoints()[0];
    ASSERT_NO_THROW(testing::mustRun("/bin/btrfs", {"-q", "subvolume", "create", mount + "/sub"}));
    for (const char* name : {"top.txt", "sub/inner.txt", "sub/other-namespace.txt"})
        std::ofstream(mount + "/" + name) << "contents";

    const struct {
        const char* mode;
        const char* path;
        const char* descriptor;  // "#": a number
        std::optional<std::int64_t> size;
        bool otherNamespace;
        bool lsofSeesIt;
    } holds[] = {
        {"open", "top.txt", "#", 8, false, true},
        {"open", "sub/inner.txt", "#", 8, false, false},
        {"map", "top-map.bin", "mem", 4096, false, false},
        {"map", "sub/map.bin", "mem", 4096, false, false},
        {"open", "sub/other-namespace.txt", "#", 8, true, false},
    };
    std::vector<std::unique_ptr<ProbeHolder>> holders;
    for (const auto& h : holds) {
        const std::vector<std::string> launcher =
            h.otherNamespace ? std::vector<std::string>{"/usr/bin/unshare", "--mount", "--propagation", "private"}
                             : std::vector<std::string>{};
        holders.push_back(std::make_unique<ProbeHolder>(h.mode, mount + "/" + h.path, launcher));
        ASSERT_GT(holders.back()->pid(), 0) << h.path;
    }

    const std::vector<OpenFile> fromWalk = records(walk(mount), {mount});
    const std::vector<OpenFile> fromLsof = records(lsof(mount), {mount});
    for (size_t i = 0; i < std::size(holds); ++i) {
        SCOPED_TRACE(holds[i].path);
        const std::vector<OpenFile> held = of(fromWalk, holders[i]->pid());
        ASSERT_EQ(held.size(), 1u) << ::testing::PrintToString(described(held));
        EXPECT_EQ(held[0].path, mount + "/" + holds[i].path);
        EXPECT_EQ(held[0].type, "REG");
        EXPECT_EQ(held[0].bytes, holds[i].size);
        if (std::string(holds[i].descriptor) != "#") {
            EXPECT_EQ(held[0].descriptor, holds[i].descriptor);
        }
        // What lsof does see, it sees as the walk does.
        const std::vector<OpenFile> seenByLsof = of(fromLsof, holders[i]->pid());
        EXPECT_EQ(described(seenByLsof), holds[i].lsofSeesIt ? described(held) : std::vector<std::string>{});
    }
}

// Files reached through a bind mount of a folder of the drive lie on its
// file system: both name them by the bound path, which a diagnosis keeps
// when that path is one of the drive's mount points too.
TEST_F(RealOpenFileScan, FilesThroughABindMountAreFound) {
    auto disk = makeDisk("ext4", "Bound");
    ASSERT_TRUE(disk);
    const std::string mount = disk->mountPoints()[0];
    const std::string bound = root.path() + "/bound";
    fs::create_directories(mount + "/inside");
    fs::create_directories(bound);
    std::ofstream(mount + "/inside/file.txt") << "contents";
    ASSERT_EQ(::mount((mount + "/inside").c_str(), bound.c_str(), nullptr, MS_BIND, nullptr), 0);
    struct Unbind {
        std::string path;
        ~Unbind() {
            ::umount2(path.c_str(), MNT_DETACH);
            fs::remove(path);
        }
    } unbind{bound};
    ProbeHolder holder("open", bound + "/file.txt");
    ASSERT_GT(holder.pid(), 0);

    const CommandResult walked = walk(mount), listed = lsof(mount);
    const std::vector<OpenFile> both = records(walked, {mount, bound});
    EXPECT_EQ(described(both), described(records(listed, {mount, bound})));
    ASSERT_EQ(of(both, holder.pid()).size(), 1u);
    EXPECT_EQ(of(both, holder.pid())[0].path, bound + "/file.txt");
    EXPECT_TRUE(of(records(walked, {mount}), holder.pid()).empty()) << "not below the mount point itself";
}

// What lsof gets wrong, held to what is true (see the top).
TEST_F(RealOpenFileScan, AMappedNameWithALineFeedIsReadAsItIs) {
    auto disk = makeDisk("ext4", "Mapped");
    ASSERT_TRUE(disk);
    const std::string mount = disk->mountPoints()[0];
    const std::string path = mount + "/line\nfeed.bin";
    ProbeHolder holder("map", path);
    ASSERT_GT(holder.pid(), 0);
    const std::vector<OpenFile> held = of(records(walk(mount), {mount}), holder.pid());
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].descriptor, "mem");
    EXPECT_EQ(held[0].path, path);
    EXPECT_EQ(held[0].bytes, 4096);
    const std::vector<OpenFile> byLsof = of(records(lsof(mount), {mount}), holder.pid());
    ASSERT_EQ(byLsof.size(), 1u);
    EXPECT_NE(byLsof[0].path, path) << "lsof reads maps' escape; if it learnt better, the comment at the top is stale";
}

// Processes that end while the walk runs are passed over: no error, no
// remark, and the process that stays is always found.
TEST_F(RealOpenFileScan, ProcessesEndingDuringTheScanArePassedOver) {
    auto disk = makeDisk("ext4", "Churn");
    ASSERT_TRUE(disk);
    const std::string mount = disk->mountPoints()[0];
    const std::string file = mount + "/held.txt";
    std::ofstream(file) << "contents";
    ProbeHolder steady("open", file);
    ASSERT_GT(steady.pid(), 0);
    const int expectedStatus = someProcessIsClosed() ? 2 : 0;

    std::atomic<bool> stop{false};
    std::atomic<int> ended{0};
    std::thread churn([&] {
        while (!stop) {
            const pid_t child = ::fork();
            if (child == 0) {
                // Only async-signal-safe calls: it holds the file a moment and ends.
                const int fd = ::open(file.c_str(), O_RDONLY);
                ::_exit(fd >= 0 ? 0 : 1);
            }
            if (child > 0 && ::waitpid(child, nullptr, 0) == child) ++ended;
        }
    });
    for (int i = 0; i < 150; ++i) {
        const CommandResult r = walk(mount);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, expectedStatus);
        EXPECT_EQ(of(records(r, {mount}), steady.pid()).size(), 1u);
        if (::testing::Test::HasFailure()) break;
    }
    stop = true;
    churn.join();
    EXPECT_GT(ended.load(), 0);
}

// A FUSE file system elsewhere that stopped answering, with a descriptor on
// it held open: the walk asks it nothing and answers at once.
TEST_F(RealOpenFileScan, AStalledFileSystemElsewhereHoldsNothingUp) {
    if (auto reason = testing::UnresponsiveFuse::unavailable()) VANTREL_SKIP_BECAUSE(*reason);
    auto disk = makeDisk("ext4", "Healthy");
    ASSERT_TRUE(disk);
    const std::string mount = disk->mountPoints()[0];
    std::unique_ptr<testing::UnresponsiveFuse> stalled;
    ASSERT_NO_THROW(stalled = std::make_unique<testing::UnresponsiveFuse>(root.path() + "/stalled"));
    // Opening the mount point itself (O_PATH) needs no answer from the daemon.
    const int onStalled = ::open(stalled->mountPoint().c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(onStalled, 0);
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closeLater{onStalled};
    ProbeHolder holder("write", mount + "/held.txt");
    ASSERT_GT(holder.pid(), 0);

    const LinuxOpenFileTools tools(lsofPath, "/usr/bin/base64");
    const auto start = Clock::now();
    const CommandResult r = tools.listOpenFiles(mount, 15);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 2.0);
    EXPECT_FALSE(r.timedOut);
    const std::vector<OpenFile> held = of(records(r, {mount}), holder.pid());
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].path, mount + "/held.txt");
    EXPECT_EQ(held[0].access, "w");
}

// An ordinary user's scan says status 2 exactly when some process shut it
// out. In a process-number namespace of its own, the program as nobody is
// alone with the holder the case starts there. Without root's rights, a
// map's name and size come another way, and must come out the same.
TEST_F(RealOpenFileScan, AnOrdinaryUserHearsOfWhatItCannotSeeOnlyWhenThereIsSome) {
    if (!fs::exists("/usr/bin/unshare") || !fs::exists("/usr/bin/setpriv"))
        VANTREL_SKIP() << "unshare or setpriv is missing";
    auto disk = makeDisk("ext4", "Alone");
    ASSERT_TRUE(disk);
    const std::string mount = disk->mountPoints()[0];
    for (const char* name : {"held.txt", "mapped.bin"}) {
        std::ofstream(mount + "/" + name) << "contents";
        // Everyone may read and write them; nobody maps one.
        using P = fs::perms;
        const P readWrite = P::owner_read | P::owner_write | P::group_read | P::group_write;
        fs::permissions(mount + "/" + name, readWrite | P::others_read | P::others_write);
    }
    const std::string vantrel = (fs::read_symlink("/proc/self/exe").parent_path() / "vantrel").string();
    // bash as the namespace's first process starts the holder, waits until
    // it holds, then becomes the program; when it ends, the namespace ends.
    const std::string script = R"(exec 3< <("$0" "$1" "$2"); read -r ready <&3; shift 2; exec "$@")";
    // Run in a pid namespace of its own, the program also says that it
    // cannot see the processes outside it.
    const std::string unseen = L10n::text("diagnosis.otherProcessesUnseen") + "\n";
    const std::string remark = L10n::text("diagnosis.inaccessibleFiles") + " " + unseen;
    const struct {
        const char* what;
        const char* mode;
        const char* file;
        bool holderIsNobodys;  // else root's, which nobody cannot look into
        const char* descriptor;  // of the one file seen ("#": a number); nothing when none is
        std::optional<std::int64_t> size;
    } cases[] = {
        {"nobody's own file", "open", "held.txt", true, "#", 8},
        {"nobody's own map", "map", "mapped.bin", true, "mem", 4096},
        {"root's file", "open", "held.txt", false, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // unshare ... [setpriv nobody] bash -c SCRIPT PROBE MODE FILE [setpriv nobody] vantrel --diagnose MOUNT
        std::vector<std::string> words{"--pid", "--fork", "--mount-proc"};
        if (c.holderIsNobodys) words.insert(words.end(), asNobody.begin(), asNobody.end());
        words.insert(words.end(), {"/bin/bash", "-c", script, ProbeHolder::probePath(), c.mode, mount + "/" + c.file});
        if (!c.holderIsNobodys) words.insert(words.end(), asNobody.begin(), asNobody.end());
        words.insert(words.end(), {vantrel, "--diagnose", mount});
        const CommandResult r = CommandRunner::run("/usr/bin/unshare", words, 60);
        if (r.status == 1 && r.output.empty()) VANTREL_SKIP() << "cannot run the program so: " << r.error;
        EXPECT_EQ(r.status, 0) << r.error;
        EXPECT_EQ(r.error, c.descriptor ? unseen : remark);
        const auto files = nlohmann::json::parse(r.output).get<std::vector<OpenFile>>();
        ASSERT_EQ(files.size(), c.descriptor ? 1u : 0u) << r.output;
        if (!c.descriptor) continue;
        if (std::string(c.descriptor) == "#")
            EXPECT_TRUE(std::all_of(files[0].descriptor.begin(), files[0].descriptor.end(), ::isdigit));
        else
            EXPECT_EQ(files[0].descriptor, c.descriptor);
        EXPECT_EQ(files[0].path, mount + "/" + c.file);
        EXPECT_EQ(files[0].bytes, c.size);
        EXPECT_EQ(files[0].uid, 65534u);
    }
}

}  // namespace
}  // namespace vantrel
