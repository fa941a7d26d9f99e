#include "UnresponsiveFuse.h"
#include "FuseGreeting.h"
#include "ExpectedSkips.h"

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace vantrel::testing {
namespace {

std::system_error failure(const std::string& what) { return std::system_error(errno, std::generic_category(), what); }

}  // namespace

std::optional<std::string> UnresponsiveFuse::unavailable() {
    if (::geteuid() != 0) return "mounting a FUSE file system by hand needs root";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return expectedSkip("no-kernel-file-system") + ": no /dev/fuse";
    return std::nullopt;
}

UnresponsiveFuse::UnresponsiveFuse(const std::string& mountPoint, const std::optional<std::string>& blockDevice)
    : mountPoint_(mountPoint) {
    std::filesystem::create_directories(mountPoint_);
    device_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device_ < 0) throw failure("cannot open /dev/fuse");
    const std::string options = "fd=" + std::to_string(device_) + ",rootmode=40000,user_id=0,group_id=0";
    const int mounted = blockDevice ? ::mount(blockDevice->c_str(), mountPoint_.c_str(), "fuseblk", MS_NOSUID | MS_NODEV,
                                              (options + ",blksize=4096").c_str())
                                    : ::mount("vantrel-test", mountPoint_.c_str(), "fuse.vantrel-test",
                                              MS_NOSUID | MS_NODEV, options.c_str());
    if (mounted != 0) {
        const auto error = failure("cannot mount FUSE at " + mountPoint_);
        ::close(device_);
        throw error;
    }
    try {
        answerGreeting();
    } catch (...) {
        ::close(device_);
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
        throw;
    }
}

// The kernel's first request is INIT; it is answered, and no request after it.
void UnresponsiveFuse::answerGreeting() { answerFuseGreeting(device_, 0, 4096); }

void UnresponsiveFuse::takeRequests() {
    if (taker_.joinable()) return;
    taker_ = std::thread([fd = device_] {
        std::vector<char> buffer(1 << 20);
        while (::read(fd, buffer.data(), buffer.size()) >= 0 || errno == EINTR) {
        }
    });
}

UnresponsiveFuse::~UnresponsiveFuse() {
    // A forced unmount aborts the connection (the file system's own answer
    // to it): the taker's read ends, and so does every call that waits.
    if (taker_.joinable()) {
        ::umount2(mountPoint_.c_str(), MNT_FORCE);
        taker_.join();
    }
    // Closing the last descriptor of the connection aborts it: the calls that
    // wait on it fail at once, and the mount can go.
    ::close(device_);
    ::umount2(mountPoint_.c_str(), MNT_DETACH);
    std::error_code ec;
    std::filesystem::remove(mountPoint_, ec);
}

std::optional<std::string> enterPrivateMountNamespace() {
    // Once per process: the namespace stays for the tests that follow.
    static const std::optional<std::string> outcome = []() -> std::optional<std::string> {
        if (::geteuid() != 0) return "a mount namespace of its own needs root";
        if (::unshare(CLONE_NEWNS) != 0)
            return std::string("cannot enter a mount namespace of its own: ") + std::strerror(errno);
        // Mounts made from here on stay in this namespace, and none come in.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("cannot make the mounts private: ") + std::strerror(errno);
        return std::nullopt;
    }();
    return outcome;
}

}  // namespace vantrel::testing
