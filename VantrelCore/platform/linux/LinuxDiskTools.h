#pragma once
#include "platform/linux/LinuxSysfs.h"
#include "ports/DiskTools.h"

namespace vantrel {

// The disk tool's answers, read from sysfs and written as property lists.
class LinuxDiskTools final : public DiskTools {
public:
    explicit LinuxDiskTools(LinuxSysfs sysfs = LinuxSysfs()) : sysfs_(std::move(sysfs)) {}

    CommandResult listExternalPhysical(double timeoutSeconds) const override;
    CommandResult info(const std::string& mountPathOrDevice, double timeoutSeconds) const override;

private:
    LinuxSysfs sysfs_;
};

}  // namespace vantrel
