#include "platform/linux/LinuxEjector.h"

#include "commands/CommandRunner.h"

#include <fcntl.h>
#include <libmount/libmount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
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

// The one process that holds files, its working folder, root or program on
// the file system with device number `device`, when every process could be
// looked at and exactly one does. Nothing when that is not certain.
std::optional<std::pair<pid_t, std::string>> soleHolder(dev_t device) {
    std::optional<std::pair<pid_t, std::string>> holder;
    const pid_t self = ::getpid();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid == self) continue;
        const std::string base = entry.path().string();
        bool holds = false;
        auto on = [&](const std::string& path) {
            struct stat st;
            return ::stat(path.c_str(), &st) == 0 && st.st_dev == device;
        };
        for (const char* link : {"/cwd", "/root", "/exe"}) holds = holds || on(base + link);
        std::error_code fdError;
        std::filesystem::directory_iterator fds(base + "/fd", fdError);
        if (fdError) {
            if (fdError.value() == EACCES) return std::nullopt;  // someone we cannot see may hold it too
            continue;                                           // the process ended meanwhile
        }
        for (const auto& fd : fds) {
            if (holds) break;
            holds = on(fd.path().string());
        }
        if (!holds) continue;
        if (holder) return std::nullopt;  // more than one
        std::error_code linkError;
        holder = std::make_pair(pid, std::filesystem::read_symlink(base + "/exe", linkError).string());
        if (linkError || holder->second.empty()) return std::nullopt;
    }
    return holder;
}

// Names the holder of the refused mount the way the disk tool would, when it
// is known for certain.
void nameHolder(CommandResult& r, const std::string& mountPoint) {
    struct stat st;
    if (::stat(mountPoint.c_str(), &st) != 0) return;
    if (auto holder = soleHolder(st.st_dev)) {
        if (!r.error.empty() && r.error.back() != '\n') r.error += '\n';
        r.error += "dissented by PID " + std::to_string(holder->first) + " (" + holder->second + ")\n";
    }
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
        if (!device || !devices.count(*device)) device = sysfs_.nameOfSource(mnt_fs_get_srcpath(fs));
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
    // An open mapper device (an unlocked encrypted volume, a volume group)
    // still uses the disk: nothing of it is mounted any more, which is safe,
    // but it is not pulled from under the mapping.
    for (const auto& device : devicesOf(sysfs_, wholeDisk))
        if (!sysfs_.holdersOf(device).empty()) return CommandResult{};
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
    // Every volume that can go goes, so that a refusal leaves only the
    // volumes that are really held; the first refusal is the answer.
    std::optional<CommandResult> refused;
    for (const auto& mount : mountsOf(wholeDisk)) {
        flush(mount.path);
        CommandResult r =
            udisks ? CommandRunner::run(tools_.udisksctl,
                                        {"unmount", "--block-device", "/dev/" + mount.device, "--no-user-interaction"},
                                        timeoutSeconds)
                   : CommandRunner::run(tools_.umount, {mount.path}, timeoutSeconds);
        if (r.timedOut) return r;
        if (r.status != 0 && !refused) {
            nameHolder(r, mount.path);
            refused = std::move(r);
        }
    }
    if (refused) return std::move(*refused);
    return release(wholeDisk, udisks, timeoutSeconds);
}

}  // namespace vantrel
