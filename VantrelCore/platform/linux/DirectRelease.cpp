#include "platform/linux/DirectRelease.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#ifndef BLKGETDISKSEQ
#define BLKGETDISKSEQ _IOR(0x12, 128, __u64)
#endif

namespace vantrel {
namespace {

std::string reason(int error) { return std::strerror(error); }

}  // namespace

ReleaseSteps::Outcome DirectRelease::unmount(const std::string&, const MountEntry& mount, double) const {
    // Written out before the file system goes, so that a refusal later on
    // still leaves the data on the disk.
    int fd = ::open(mount.target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
    // The mount point is taken as it is: a link placed there is not followed.
    if (::umount2(mount.target.c_str(), UMOUNT_NOFOLLOW) == 0) return {Outcome::done, {}};
    const int error = errno;
    const std::string text = "umount: " + mount.target + ": " + (error == EBUSY ? "target is busy." : reason(error));
    return {error == EBUSY ? Outcome::busy : Outcome::refused, text};
}

ReleaseSteps::Outcome DirectRelease::detachLoop(const std::string& loopDevice, const std::optional<std::string>& medium,
                                                double) const {
    const std::string node = devRoot_ + "/" + loopDevice;
    int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {Outcome::refused, "losetup: " + node + ": " + reason(errno)};
    // The node is opened first and its medium checked on the descriptor:
    // the request below goes to exactly what was checked, even if the
    // number was given up and taken by another image in between.
    if (medium) {
        std::uint64_t sequence = 0;
        const bool known = ::ioctl(fd, BLKGETDISKSEQ, &sequence) == 0;
        if (!known || std::to_string(sequence) != *medium) {
            ::close(fd);
            return {Outcome::refused, "vantrel: " + node + " now holds another disk image; nothing was detached"};
        }
    }
    // The kernel may only mark the device to be detached once its last user
    // closes it; the caller confirms that it is really gone.
    const int result = ::ioctl(fd, LOOP_CLR_FD, 0);
    const int error = errno;
    ::close(fd);
    if (result == 0) return {Outcome::done, {}};
    return {error == EBUSY ? Outcome::busy : Outcome::refused, "losetup: " + node + ": detach failed: " + reason(error)};
}

ReleaseSteps::Outcome DirectRelease::removeDisk(const std::string& wholeDisk, double) const {
    // A SCSI disk (USB sticks and card readers among them) leaves the system
    // when deleted; the kernel writes its cache out first. Other buses have
    // no such switch: with nothing mounted the disk is as safe to unplug.
    const std::string control = sysRoot_ + "/block/" + wholeDisk + "/device/delete";
    int fd = ::open(control.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return {errno == ENOENT ? Outcome::notPossible : Outcome::refused,
                        errno == ENOENT ? std::string() : "cannot remove /dev/" + wholeDisk + ": " + reason(errno)};
    const bool written = ::write(fd, "1\n", 2) == 2;
    const int error = errno;
    ::close(fd);
    if (written) return {Outcome::done, {}};
    return {Outcome::refused, "cannot remove /dev/" + wholeDisk + " from the system: " + reason(error)};
}

}  // namespace vantrel
