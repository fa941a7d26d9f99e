/*
 * Implements DiskTools: listing and info read a LinuxSysfs copy of its own, and ejection is handed
 * whole to a LinuxEjector.
 */
#pragma once
#include "platform/linux/LinuxEjector.h"
#include "platform/linux/LinuxSysfs.h"
#include "ports/DiskTools.h"

namespace vantrel {

// The disk tool's answers, read from sysfs and written as property lists.
class LinuxDiskTools final : public DiskTools {
public:
    // The default builds the ejector from the same sysfs, so both read one tree; the udisks
    // connector may be null, and then ejecting never asks the disk service.
    explicit LinuxDiskTools(LinuxSysfs sysfs = LinuxSysfs(), UdisksConnector udisks = nullptr)
        : LinuxDiskTools(sysfs, LinuxEjector(sysfs, nullptr, std::move(udisks))) {}
    LinuxDiskTools(LinuxSysfs sysfs, LinuxEjector ejector) : sysfs_(std::move(sysfs)), ejector_(std::move(ejector)) {}

    CommandResult listExternalPhysical(double timeoutSeconds) const override;
    CommandResult info(const std::string& mountPathOrDevice, double timeoutSeconds) const override;
    CommandResult eject(const std::string& wholeDisk, const std::optional<std::string>& medium,
                        double timeoutSeconds) const override {
        return ejector_.eject(wholeDisk, medium, timeoutSeconds);
    }

private:
    LinuxSysfs sysfs_;
    LinuxEjector ejector_;
};

}  // namespace vantrel
