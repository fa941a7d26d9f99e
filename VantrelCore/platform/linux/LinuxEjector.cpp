#include "platform/linux/LinuxEjector.h"

#include "commands/CommandRunner.h"

#include <fcntl.h>
#include <libmount/libmount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

namespace vantrel {
namespace {

// The disk, its partitions, and everything built on them.
std::set<std::string> devicesOf(const LinuxSysfs& sysfs, const std::string& wholeDisk) {
    std::set<std::string> devices;
    std::vector<std::string> pending{wholeDisk};
    for (const auto& p : sysfs.partitionsOf(wholeDisk)) pending.push_back(p);
    while (!pending.empty() && devices.size() < 256) {
        std::string name = pending.back();
        pending.pop_back();
        if (!devices.insert(name).second) continue;
        for (const auto& holder : sysfs.holdersOf(name)) pending.push_back(holder);
    }
    return devices;
}

// Writes what is cached for the file system to the disk before it goes.
void flush(const std::string& mountPoint) {
    int fd = ::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::syncfs(fd);
    ::close(fd);
}

CommandResult refusal(CommandResult r) {
    if (r.status == 0) r.status = 1;
    return r;
}

}  // namespace

std::vector<LinuxEjector::Mount> LinuxEjector::mountsOf(const std::string& wholeDisk) const {
    const std::set<std::string> devices = devicesOf(sysfs_, wholeDisk);
    std::vector<Mount> mounts;
    libmnt_table* table = mnt_new_table_from_file(tools_.mountinfo.c_str());
    if (!table) return mounts;
    libmnt_iter* it = mnt_new_iter(MNT_ITER_FORWARD);
    libmnt_fs* fs = nullptr;
    while (mnt_table_next_fs(table, it, &fs) == 0) {
        const char* target = mnt_fs_get_target(fs);
        if (!target) continue;
        std::optional<std::string> device = sysfs_.nameOfDevice(mnt_fs_get_devno(fs));
        if (!device || !devices.count(*device)) {
            struct stat source;
            const char* path = mnt_fs_get_srcpath(fs);
            if (path && ::stat(path, &source) == 0 && S_ISBLK(source.st_mode)) device = sysfs_.nameOfDevice(source.st_rdev);
        }
        if (device && devices.count(*device)) mounts.push_back(Mount{*device, target});
    }
    mnt_free_iter(it);
    mnt_unref_table(table);
    // A file system mounted inside another goes first.
    std::stable_sort(mounts.begin(), mounts.end(),
                     [](const Mount& a, const Mount& b) { return a.path.size() > b.path.size(); });
    return mounts;
}

bool LinuxEjector::udisksAnswers() const {
    if (::access(tools_.udisksctl.c_str(), X_OK) != 0) return false;
    try {
        CommandResult r = CommandRunner::run(tools_.udisksctl, {"status"}, 5);
        return r.status == 0 && !r.timedOut;
    } catch (const std::exception&) {
        return false;
    }
}

CommandResult LinuxEjector::release(const std::string& wholeDisk, bool udisks, double timeoutSeconds) const {
    const std::string node = "/dev/" + wholeDisk;
    const bool loop = wholeDisk.rfind("loop", 0) == 0;
    if (udisks) {
        const char* action = loop ? "loop-delete" : "power-off";
        return CommandRunner::run(tools_.udisksctl, {action, "--block-device", node, "--no-user-interaction"},
                                  timeoutSeconds);
    }
    if (loop) return CommandRunner::run(tools_.losetup, {"--detach", node}, timeoutSeconds);
    // A SCSI disk (USB sticks and readers among them) leaves the system when
    // deleted; the kernel flushes its cache first. Other disks stay attached
    // with nothing mounted, which is as safe to unplug.
    const std::string deleteFile = "/sys/block/" + wholeDisk + "/device/delete";
    if (::access(deleteFile.c_str(), W_OK) == 0) {
        std::ofstream remove(deleteFile);
        remove << "1\n";
        remove.flush();
        if (!remove) return CommandResult{1, "", "cannot remove " + node + " from the system\n", false};
    }
    return CommandResult{};
}

CommandResult LinuxEjector::eject(const std::string& wholeDisk, double timeoutSeconds) const {
    if (!sysfs_.isWholeDisk(wholeDisk)) return CommandResult{1, "", "no such disk: " + wholeDisk + "\n", false};
    const bool udisks = udisksAnswers();
    for (const auto& mount : mountsOf(wholeDisk)) {
        flush(mount.path);
        CommandResult r =
            udisks ? CommandRunner::run(tools_.udisksctl,
                                        {"unmount", "--block-device", "/dev/" + mount.device, "--no-user-interaction"},
                                        timeoutSeconds)
                   : CommandRunner::run(tools_.umount, {mount.path}, timeoutSeconds);
        if (r.timedOut || r.status != 0) return refusal(std::move(r));
    }
    CommandResult released = release(wholeDisk, udisks, timeoutSeconds);
    if (released.timedOut || released.status != 0) return refusal(std::move(released));
    return CommandResult{};
}

}  // namespace vantrel
