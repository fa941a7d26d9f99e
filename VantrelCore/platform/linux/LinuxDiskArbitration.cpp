#include "platform/linux/LinuxDiskArbitration.h"

#include <filesystem>

namespace vantrel {
bool LinuxDiskArbitration::openSession() const {
    std::error_code ec;
    return std::filesystem::is_directory("/sys/block", ec);
}

std::optional<std::string> LinuxDiskArbitration::diskForVolume(const std::string& mountPath) const {
    return sysfs_.deviceOfMount(mountPath);
}

DiskDescription LinuxDiskArbitration::describe(const std::string& name) const {
    DiskDescription d;
    auto whole = sysfs_.wholeDiskOf(name);
    if (!whole) return d;
    d.protocol = sysfs_.protocolOf(*whole);
    d.model = sysfs_.modelOf(*whole);
    d.removable = sysfs_.removable(*whole);
    const std::string protocol = d.protocol.value_or("");
    d.ejectable = *d.removable || protocol == "USB" || protocol == "Secure Digital" || protocol == "FireWire" ||
                  protocol == "Thunderbolt" || protocol == "Disk Image";
    d.mediaSize = sysfs_.sizeInBytes(name);
    return d;
}

}  // namespace vantrel
