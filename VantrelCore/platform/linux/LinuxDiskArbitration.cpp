/*
 * Answers the disk arbitration questions from sysfs alone, holding no device or session open
 * between calls.
 */
#include "platform/linux/LinuxDiskArbitration.h"

#include <filesystem>

namespace vantrel {

// A session counts as open wherever the kernel lists block devices.
bool LinuxDiskArbitration::openSession() const {
    std::error_code ec;
    return std::filesystem::is_directory("/sys/block", ec);
}

std::optional<std::string> LinuxDiskArbitration::diskForVolume(const std::string& mountPath) const {
    return sysfs_.deviceOfMount(mountPath);
}

DiskDescription LinuxDiskArbitration::describe(const std::string& name) const {
    DiskDescription d;
    auto device = sysfs_.device(name);
    // An unknown name gives the default description, not an error.
    if (!device) return d;
    d.protocol = device->protocol;
    d.model = device->model;
    d.removable = device->removable;
    const std::string protocol = d.protocol.value_or("");
    // Ejectable reaches further than removable: an external drive or a disk image counts as well.
    d.ejectable = device->removable || device->isExternal() || protocol == "Disk Image";
    d.mediaSize = device->size;
    return d;
}

}  // namespace vantrel
