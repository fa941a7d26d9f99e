// Writing a file safely: beside the target, then renamed over it.
#include "platform/linux/OutputFiles.h"
#include "CaseNames.h"
#include "Skips.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace vantrel {
namespace {

// Reads the whole file as text; a missing file gives an empty string.
std::string read(const fs::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Names are sorted so that comparisons do not depend on directory order; a leftover temporary file
// beside the target shows up as an extra name.
std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> list;
    for (const auto& e : fs::directory_iterator(folder)) list.push_back(e.path().filename());
    std::sort(list.begin(), list.end());
    return list;
}

// Each kind of thing that may lie under the target's name: what the write
// does to it, and that it never reaches through a link or into a device.
struct TargetCase {
    const char* name;
    // The folder gets every permission plus the sticky bit.
    bool sticky;  // the target's folder is shared, as /tmp is
    // Makes the thing; says why it cannot be made here, if so.
    std::function<std::optional<std::string>(const fs::path& target, const fs::path& pointee)> make;
    // Text the exception message must contain; nullptr means the write must succeed.
    const char* refusal;  // nothing: written
};

// Built once, in a function-local static, and shared by the test, the range of indexes and the
// name generator, which all index the same vector.
const std::vector<TargetCase>& targetCases() {
    // Makes a link named target that points at pointee. Giving it to another owner with lchown
    // needs root, so without root the case returns a reason and is skipped.
    auto link = [](uid_t owner) {
        return [owner](const fs::path& target, const fs::path& pointee) -> std::optional<std::string> {
            fs::create_symlink(pointee, target);
            if (owner != ::geteuid() && ::lchown(target.c_str(), owner, owner) != 0)
                return "a link of another user needs root";
            return std::nullopt;
        };
    };
    // One case for each kind of thing found under the name, starting with nothing there at all.
    static const std::vector<TargetCase> cases = {
        {"nothing", false, [](auto&, auto&) { return std::nullopt; }, nullptr},
        {"a regular file", false, [](const fs::path& t, auto&) {
             // Old contents that the write must replace with "new bytes".
             std::ofstream(t) << "old";
             return std::nullopt;
         }, nullptr},
        {"a link of one's own", false, link(::geteuid()), nullptr},
        {"a link of one's own in a shared folder", true, link(::geteuid()), nullptr},
        {"a link of another user", false, link(65534), "symbolic link of another user"},
        {"a link of another user in a shared folder", true, link(65534), "symbolic link of another user"},
        {"a FIFO", false, [](const fs::path& t, auto&) {
             ::mkfifo(t.c_str(), 0644);
             return std::nullopt;
         }, "a FIFO, not a regular file"},
        {"a folder", false, [](const fs::path& t, auto&) {
             fs::create_directory(t);
             return std::nullopt;
         }, "Is a directory"},
        {"a socket", false, [](const fs::path& t, auto&) {
             // Binding creates the socket file at the path, and the file stays after the
             // descriptor is closed. strncpy copies one byte less than the buffer, so the path
             // ends in a zero; a path too long to fit makes bind fail and the case is skipped.
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{AF_UNIX, {}};
             std::strncpy(address.sun_path, t.c_str(), sizeof address.sun_path - 1);
             const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             ::close(fd);
             return bound ? std::nullopt : std::optional<std::string>("path too long for a socket");
         }, "a socket, not a regular file"},
        {"a character device", false, [](const fs::path& t, auto&) -> std::optional<std::string> {
             // Without root mknod fails and the case is skipped.
             if (::mknod(t.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return "making a device node needs root";
             return std::nullopt;
         }, "a character device, not a regular file"},
    };
    return cases;
}

// The parameter is an index into targetCases.
class WhatLiesUnderTheName : public ::testing::TestWithParam<std::size_t> {};

TEST_P(WhatLiesUnderTheName, Decides) {
    const TargetCase& c = targetCases()[GetParam()];
    // The folder name carries the process id; anything left by an earlier run is removed first.
    const fs::path root = fs::temp_directory_path() / ("vantrel-output-" + std::to_string(getpid()));
    fs::remove_all(root);
    const fs::path folder = root / "folder";
    fs::create_directories(folder);
    if (c.sticky) fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
    // The pointee lies outside the folder, so the folder listing shows only what is under the
    // target's name.
    const fs::path target = folder / "out.png", pointee = root / "pointee";
    std::ofstream(pointee) << "untouched";
    // The test tree is removed before skipping.
    if (const auto why = c.make(target, pointee)) {
        fs::remove_all(root);
        VANTREL_SKIP() << *why;
    }
    // lstat records the thing itself, not what a link points to.
    struct stat before {};
    ::lstat(target.c_str(), &before);
    const auto listed = names(folder);
    std::string what;
    try {
        // Written with contents "new bytes" and mode 0644.
        files::replace(target, "new bytes", 0644);
    } catch (const std::exception& e) {
        what = e.what();
    }
    // Checked in every case: the write never reaches through a link to what it points at.
    EXPECT_EQ(read(pointee), "untouched");
    // Succeeded or refused, only the target's name is left in the folder.
    EXPECT_EQ(names(folder), std::vector<std::string>{"out.png"}) << "something left beside it";
    struct stat after {};
    ::lstat(target.c_str(), &after);
    if (c.refusal) {
        EXPECT_NE(what.find(c.refusal), std::string::npos) << what;
        EXPECT_NE(what.find(target.string()), std::string::npos) << what;
        // A refusal leaves the same inode and file type, so the old thing was not replaced.
        EXPECT_EQ(after.st_ino, before.st_ino) << "replaced all the same";
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    } else {
        EXPECT_EQ(what, "");
        // On success the name holds a regular file even where a link stood, so the link was
        // replaced and not followed, and the file belongs to the running user.
        EXPECT_TRUE(S_ISREG(after.st_mode));
        EXPECT_EQ(read(target), "new bytes");
        EXPECT_EQ(after.st_uid, ::geteuid());
    }
    fs::remove_all(root);
}

// One test for each case, named after the case's text through caseName.
INSTANTIATE_TEST_SUITE_P(OutputFile, WhatLiesUnderTheName, ::testing::Range<std::size_t>(0, targetCases().size()),
                         [](const auto& info) { return testing::caseName(targetCases()[info.param].name); });

// The folders on the way to the file: a link is followed only when it is
// this user's or root's, whatever the kernel's own protection of links in
// shared folders is set to, and no file is ever written in a system folder.
TEST(OutputFile, TheWayToTheFolderIsWalkedSafely) {
    // The cases give links and folders to another owner, which only root can do.
    if (::geteuid() != 0) VANTREL_SKIP() << "links of another user need root";
    const fs::path root = fs::temp_directory_path() / ("vantrel-way-" + std::to_string(getpid()));
    // A link made under /dev for one case; every case checks that it is not replaced.
    const fs::path devLink = "/dev/vantrel-test-" + std::to_string(getpid());
    struct Case {
        const char* name;
        // Relative results are resolved against root, which each case makes the working folder.
        std::function<fs::path(const fs::path& root)> make;  // the path to write, from `root` as working folder
        const char* refusal;                                 // nothing: written into root/victim
    };
    auto linkOf = [](const fs::path& link, const fs::path& to, uid_t owner) {
        fs::create_symlink(to, link);
        // lchown changes the link itself, not what it points at.
        EXPECT_EQ(::lchown(link.c_str(), owner, owner), 0);
    };
    const Case cases[] = {
        {"another user's link in a shared folder, as a relative path",
         [&](const fs::path& r) {
             fs::create_directory(r / "sticky");
             fs::permissions(r / "sticky", fs::perms::all | fs::perms::sticky_bit);
             linkOf(r / "sticky/dirlink", r / "victim", 65534);
             // Relative, so the walk starts at the working folder rather than at an absolute path.
             return fs::path("sticky/dirlink/out.png");
         },
         "belongs to another user"},
        {"another user's link in that user's own folder",
         [&](const fs::path& r) {
             fs::create_directory(r / "theirs");
             EXPECT_EQ(::chown((r / "theirs").c_str(), 65534, 65534), 0);
             linkOf(r / "theirs/dirlink", r / "victim", 65534);
             return r / "theirs/dirlink/out.png";
         },
         "belongs to another user"},
        {"one's own link on the way",
         [&](const fs::path& r) {
             // The running user's own link is followed, so the file is written into victim.
             linkOf(r / "mine", r / "victim", ::geteuid());
             return r / "mine/out.png";
         },
         nullptr},
        {"a folder of another user, reached without links",
         [&](const fs::path& r) {
             // Another user's folder does not stop the write as long as no link leads there.
             EXPECT_EQ(::chown((r / "victim").c_str(), 65534, 65534), 0);
             return r / "victim/out.png";
         },
         nullptr},
        {"the standard output's name under /dev",
         [&](const fs::path&) {
             // A link of the running user's, pointing to standard output through /proc, yet
             // refused for lying under /dev.
             linkOf(devLink, "/proc/self/fd/1", ::geteuid());
             return devLink;
         },
         "folder of the system"},
        {"a descriptor's name under /proc", [](const fs::path&) { return fs::path("/proc/self/fd/1"); },
         "folder of the system"},
        {"a kernel switch under /sys", [](const fs::path&) { return fs::path("/sys/kernel/vantrel-test"); },
         "folder of the system"},
    };
    // Saved so that the working folder can be restored after each case.
    const fs::path working = fs::current_path();
    for (const auto& c : cases) {
        // Each case starts from a fresh root with victim/out.png holding "root's own".
        fs::remove_all(root);
        fs::create_directories(root / "victim");
        std::ofstream(root / "victim/out.png") << "root's own";
        fs::current_path(root);
        const fs::path target = c.make(root);
        struct stat devBefore {};
        ::lstat(devLink.c_str(), &devBefore);
        std::string what;
        try {
            files::replace(target, "new bytes", 0644);
        } catch (const std::exception& e) {
            what = e.what();
        }
        // Restored before the checks, so a failed check cannot leave the process in root.
        fs::current_path(working);
        if (c.refusal) {
            EXPECT_NE(what.find(c.refusal), std::string::npos) << c.name << ": " << what;
            // A refusal leaves the file in victim untouched.
            EXPECT_EQ(read(root / "victim/out.png"), "root's own") << c.name;
            // Only a case that made the /dev link compares its inode, which must be unchanged.
            if (fs::is_symlink(devLink)) {
                struct stat devAfter {};
                ::lstat(devLink.c_str(), &devAfter);
                EXPECT_EQ(devAfter.st_ino, devBefore.st_ino) << c.name << ": the link under /dev was replaced";
            }
        } else {
            EXPECT_EQ(what, "") << c.name;
            // An allowed path writes straight into the victim folder.
            EXPECT_EQ(read(root / "victim/out.png"), "new bytes") << c.name;
        }
        // Removed after every case so that the next case's lstat starts without the link.
        fs::remove(devLink);
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace vantrel
