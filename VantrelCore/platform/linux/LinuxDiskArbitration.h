/*
 * Implements DiskArbitration over a LinuxSysfs it owns by value, passing most questions straight
 * through and adding its own logic only for sessions, mount lookup and descriptions.
 */
#pragma once
#include "platform/linux/LinuxSysfs.h"
#include "ports/DiskArbitration.h"

namespace vantrel {

// Mount points mapped to block devices through their device numbers, and
// devices described from sysfs.
class LinuxDiskArbitration final : public DiskArbitration {
public:
    explicit LinuxDiskArbitration(LinuxSysfs sysfs = LinuxSysfs()) : sysfs_(std::move(sysfs)) {}

    bool openSession() const override;
    std::optional<std::string> diskForVolume(const std::string& mountPath) const override;
    bool diskExists(const std::string& name) const override { return sysfs_.exists(name); }
    std::optional<std::string> wholeDisk(const std::string& name) const override { return sysfs_.wholeDiskOf(name); }
    DiskDescription describe(const std::string& name) const override;
    // The identity is sysfs's disk sequence of the whole disk; the ejector compares it before each
    // step, so another medium under the same name is refused.
    std::optional<std::string> mediumIdentity(const std::string& wholeDisk) const override {
        return sysfs_.diskSequence(wholeDisk);
    }
    bool isWholeDiskName(const std::string& name) const override { return sysfs_.isWholeDisk(name); }

private:
    LinuxSysfs sysfs_;
};

}  // namespace vantrel
