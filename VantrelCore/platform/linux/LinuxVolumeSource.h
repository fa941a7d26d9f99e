#pragma once
#include "platform/linux/LinuxSysfs.h"
#include "ports/VolumeSource.h"

namespace vantrel {

// Mounts from mountinfo (libmount), capacities from statfs, labels and
// UUIDs from the file systems themselves (libblkid).
class LinuxVolumeSource final : public VolumeSource {
public:
    explicit LinuxVolumeSource(LinuxSysfs sysfs = LinuxSysfs()) : sysfs_(std::move(sysfs)) {}

    std::vector<std::string> mountedVolumePaths() const override;
    bool isExternalMountPoint(const std::string& path) const override;
    std::optional<VolumeResources> resources(const std::string& path) const override;
    std::uint64_t deviceNumber(const std::string& path) const override;

private:
    LinuxSysfs sysfs_;
};

}  // namespace vantrel
