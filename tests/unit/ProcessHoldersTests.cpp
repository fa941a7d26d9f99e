// Finding the processes that hold a file system, with real child processes
// on the shared-memory file system, and against a made-up /proc where processes
// end in the middle of the walk.
#include "ProbeHolder.h"
#include "platform/linux/ProcessHolders.h"
#include "platform/linux/ProcfsWalk.h"
#include "Skips.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace vantrel {
namespace {

using testing::ProbeHolder;

#ifndef STATX_MNT_ID
#define STATX_MNT_ID 0x00001000U
#endif

// The mount a path lies on, as the holder search sees it.
HeldThings thingsOn(const std::string& path) {
    struct statx sx {};
    EXPECT_EQ(::statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &sx), 0);
    HeldThings things;
    things.mountIds.insert(sx.stx_mnt_id);
    things.fileSystems.insert(makedev(sx.stx_dev_major, sx.stx_dev_minor));
    return things;
}

class Holders : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(ProbeHolder::probePath())) VANTREL_SKIP() << "hold-probe was not built";
        // A file system of its own, apart from the one the probe runs from.
        struct stat shm {}, root {};
        if (::stat("/dev/shm", &shm) != 0 || ::stat("/", &root) != 0 || shm.st_dev == root.st_dev)
            VANTREL_SKIP() << "/dev/shm is not a file system of its own here";
        folder = fs::path("/dev/shm") / ("vantrel-holders-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(Holders, EveryKindOfHoldOnItsFileSystem) {
    struct Case {
        const char* mode;
        std::string path;
        Holding::Kind kind;
    } cases[] = {
        {"write", (folder / "open.txt").string(), Holding::file},
        {"map", (folder / "mapped.bin").string(), Holding::memoryMap},
        {"cwd", folder.string(), Holding::workingFolder},
    };
    for (const auto& c : cases) {
        ProbeHolder holder(c.mode, c.path);
        ASSERT_GT(holder.pid(), 0) << c.mode;
        HolderSearch search = findHolders(thingsOn(folder.string()));
        auto found = std::find_if(search.holdings.begin(), search.holdings.end(),
                                  [&](const Holding& h) { return h.pid == holder.pid(); });
        ASSERT_NE(found, search.holdings.end()) << c.mode;
        EXPECT_EQ(found->kind, c.kind) << c.mode;
        holder.end();
        EXPECT_FALSE(findHolders(thingsOn(folder.string())).processes().count(found->pid)) << c.mode;
    }
}

// Processes that end while the walk runs leave links that lead nowhere or
// folders that are gone: they are passed over, and nothing throws.
TEST_F(Holders, ProcessesEndingMidWalkArePassedOver) {
    const fs::path proc = folder / "proc";
    const fs::path target = folder / "held.txt";
    std::ofstream(target) << "x";
    fs::create_directories(proc / "120/fd");
    fs::create_symlink(target, proc / "120/fd/3");           // holds it
    fs::create_directories(proc / "121/fd");
    fs::create_symlink(folder / "gone", proc / "121/fd/4");  // closed meanwhile
    fs::create_directories(proc / "122");                    // ended: no fd folder left
    fs::create_directories(proc / "self-not-a-pid");
    HolderSearch search;
    ASSERT_NO_THROW(search = findHolders(thingsOn(target.string()), proc.string()));
    EXPECT_EQ(search.processes(), std::set<pid_t>{120});
    EXPECT_TRUE(search.complete);
}

// A table large enough to be looked into by several threads (where there
// are processors for them): every holder found once, in the order the
// folder lists the processes.
TEST_F(Holders, ALargeTableIsToldInProcessOrder) {
    const fs::path proc = folder / "proc";
    const fs::path target = folder / "held.txt";
    std::ofstream(target) << "x";
    for (int pid = 100; pid < 700; ++pid) {
        fs::create_directories(proc / std::to_string(pid) / "fd");
        fs::create_symlink(pid % 7 == 0 ? target : fs::path("/"), proc / std::to_string(pid) / "fd/3");
    }
    const std::optional<std::vector<pid_t>> listed = procfs::processNumbers(proc.string());
    ASSERT_TRUE(listed);
    std::vector<pid_t> expected;
    std::copy_if(listed->begin(), listed->end(), std::back_inserter(expected), [](pid_t pid) { return pid % 7 == 0; });
    const HolderSearch search = findHolders(thingsOn(target.string()), proc.string());
    std::vector<pid_t> found;
    for (const auto& h : search.holdings) found.push_back(h.pid);
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(search.complete);
}

// Lines of /proc/PID/maps as the kernel writes them: device numbers in
// hexadecimal, the path after padding, as it is (a line feed as "\012").
TEST(ProcfsWalk, MapLines) {
    const struct {
        const char* line;
        bool parsed;
        unsigned long start;
        dev_t device;
        std::uint64_t inode;
        const char* path;
    } cases[] = {
        {"00400000-00452000 r-xp 00000000 08:02 173521      /usr/bin/dbus-daemon", true, 0x400000, makedev(8, 2),
         173521, "/usr/bin/dbus-daemon"},
        {"7f5afb258000-7f5afb259000 rw-s 00000000 00:29 258                        /media/b/m.bin (deleted)", true,
         0x7f5afb258000, makedev(0, 0x29), 258, "/media/b/m.bin (deleted)"},
        {"7f0000000000-7f0000001000 r--p 00000000 fd:01 12 /media/a/line\\012feed", true, 0x7f0000000000,
         makedev(0xfd, 1), 12, "/media/a/line\\012feed"},
        {"7ffd4a8e1000-7ffd4a902000 rw-p 00000000 00:00 0                          [stack]", true, 0x7ffd4a8e1000,
         makedev(0, 0), 0, "[stack]"},
        {"7f00-7f10 rw-p 00000000 00:00 0 ", true, 0x7f00, makedev(0, 0), 0, ""},
        {"not a map", false, 0, 0, 0, ""},
        {"7f00-7f10 rw-p 00000000 00:00", false, 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        procfs::MapLine line;
        ASSERT_EQ(procfs::parseMapLine(c.line, line), c.parsed) << c.line;
        if (!c.parsed) continue;
        EXPECT_EQ(line.start, c.start) << c.line;
        EXPECT_EQ(line.device, c.device) << c.line;
        EXPECT_EQ(line.inode, c.inode) << c.line;
        EXPECT_EQ(line.path, c.path) << c.line;
    }
}

// The flags of /proc/PID/stat, counted after the name's last ")".
TEST_F(Holders, KernelThreadsAreToldByTheirFlags) {
    const struct {
        const char* stat;
        bool kernelThread;
    } cases[] = {
        {"2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 0 0 0 20 0 1 0 9 0 0", true},
        {"812 (a) b) S (c) S 1 812 812 0 -1 4194560 120 0 0 0 1 0 0 0 20 0 1 0 97", false},
        {"813 (kworker/0:1) I 2 0 0 0 -1 69238880 0 0 0 0", true},
        {"814 (cut", false},
    };
    for (const auto& c : cases) {
        std::ofstream(folder / "stat") << c.stat;
        const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(procfs::isKernelThread(fd), c.kernelThread) << c.stat;
        ::close(fd);
    }
}

}  // namespace
}  // namespace vantrel
