// Finding the processes that hold a file system, with real child processes
// on the shared-memory file system, and against a made-up /proc where processes
// end in the middle of the walk.
#include "ProbeHolder.h"
#include "platform/linux/ProcessHolders.h"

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
        if (!fs::exists(ProbeHolder::probePath())) GTEST_SKIP() << "hold-probe was not built";
        // A file system of its own, apart from the one the probe runs from.
        struct stat shm {}, root {};
        if (::stat("/dev/shm", &shm) != 0 || ::stat("/", &root) != 0 || shm.st_dev == root.st_dev)
            GTEST_SKIP() << "/dev/shm is not a file system of its own here";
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

}  // namespace
}  // namespace vantrel
