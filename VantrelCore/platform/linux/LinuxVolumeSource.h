#pragma once
#include "platform/linux/LinuxSysfs.h"
#include "platform/linux/TimeLimitedCalls.h"
#include "ports/VolumeSource.h"

#include <chrono>
#include <functional>

namespace vantrel {

// Mounts from mountinfo (libmount), capacities from statfs, labels and
// UUIDs from the file systems themselves (libblkid).
//
// How a volume may be looked at is read from the mount table before its path
// is touched. Network file systems and FUSE file systems without a device are
// answered from the table alone. A file system served by a daemon (FUSE over
// a disk, as ntfs-3g mounts one) is looked at under a time limit, on a worker
// thread, so one whose daemon stopped answering is left out instead of
// stalling the listing. The kernel's own file systems on a device answer
// these calls from memory (counters, the root folder, the superblock read at
// mount time, still cached) and are looked at directly: a worker thread
// would add a tenth or more to every listing on a busy machine, and could not
// help anyway where a failing disk holds a call in an uninterruptible wait,
// which holds the whole process.
class LinuxVolumeSource final : public VolumeSource {
public:
    static constexpr std::chrono::milliseconds defaultPathLimit{3000};

    explicit LinuxVolumeSource(LinuxSysfs sysfs = LinuxSysfs(), std::chrono::milliseconds pathLimit = defaultPathLimit)
        : sysfs_(std::move(sysfs)), pathLimit_(pathLimit) {}

    // Each mount point once; where mounts are stacked, the path stands for
    // the file system visible there.
    std::vector<std::string> mountedVolumePaths() const override;
    bool isExternalMountPoint(const std::string& path) const override;
    std::optional<VolumeResources> resources(const std::string& path) const override;
    std::uint64_t deviceNumber(const std::string& path) const override;
    bool exists(const std::string& path) const override;
    // The mount reached by the path (statx's mount id, found in the mount
    // table) and whether the path leads to its root; a mount that another
    // hides, or one that changed meanwhile, is said to be so. Looked up with
    // the time limit: the path may pass through a file system that stopped
    // answering.
    std::optional<PathLookup> lookUp(const std::string& path) const override;

    // Called between the two looks of lookUp, where another program's
    // unmount or mount would land unseen: tests make such races happen here.
    void setLookupHook(std::function<void()> hook) { lookupHook_ = std::move(hook); }

private:
    std::function<void()> lookupHook_;
    LinuxSysfs sysfs_;
    std::chrono::milliseconds pathLimit_;
    TimeLimitedCalls calls_;
};

}  // namespace vantrel
