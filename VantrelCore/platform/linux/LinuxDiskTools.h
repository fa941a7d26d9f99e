#pragma once
#include "platform/linux/LinuxEjector.h"
#include "platform/linux/LinuxSysfs.h"
#include "ports/DiskTools.h"

namespace vantrel {

// The disk tool's answers, read from sysfs and written as property lists.
class LinuxDiskTools final : public DiskTools {
public:
    explicit LinuxDiskTools(LinuxSysfs sysfs = LinuxSysfs(), EjectionTools tools = EjectionTools())
        : sysfs_(sysfs), ejector_(std::move(sysfs), std::move(tools)) {}

    CommandResult listExternalPhysical(double timeoutSeconds) const override;
    CommandResult info(const std::string& mountPathOrDevice, double timeoutSeconds) const override;
    CommandResult eject(const std::string& wholeDisk, double timeoutSeconds) const override {
        return ejector_.eject(wholeDisk, timeoutSeconds);
    }

private:
    LinuxSysfs sysfs_;
    LinuxEjector ejector_;
};

}  // namespace vantrel
