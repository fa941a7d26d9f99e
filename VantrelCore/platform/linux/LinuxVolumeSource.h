#pragma once
#include "platform/linux/LinuxSysfs.h"
#include "platform/linux/TimeLimitedCalls.h"
#include "ports/VolumeSource.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>

namespace vantrel {

// Mounts from mountinfo (libmount), capacities from statfs, labels and
// UUIDs from the file systems themselves (libblkid).
//
// Whether a volume is local is read from the mount table before its path is
// touched: network and FUSE file systems are answered from the table alone.
// Every call that must touch a mounted file system runs under a time limit,
// so one that stopped answering is left out instead of stalling the listing.
//
// A listing asks for the mount points first: the volumes under the media
// folders are then read at once on the worker, beside the listing's other
// work, and handed out once to the resources and deviceNumber calls that
// follow. Any other call reads afresh.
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

private:
    struct Examined;
    struct Prefetched {
        TimeLimitedCalls::Call call;
        std::shared_ptr<Examined> values;
        bool resourcesTaken = false;
        bool deviceTaken = false;
    };
    // The prefetched values of `path`, waited for, when they are there and
    // not yet taken for that use.
    std::shared_ptr<const Examined> takePrefetched(const std::string& path, bool Prefetched::*taken) const;

    LinuxSysfs sysfs_;
    std::chrono::milliseconds pathLimit_;
    TimeLimitedCalls calls_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, Prefetched> prefetched_;
};

}  // namespace vantrel
