#pragma once
#include "platform/linux/ReleaseSteps.h"

namespace vantrel {

// The release steps done by this process itself, which needs root: umount,
// the loop device's own detach request, and the SCSI layer's delete.
class DirectRelease final : public ReleaseSteps {
public:
    explicit DirectRelease(std::string sysRoot = "/sys", std::string devRoot = "/dev")
        : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)) {}

    Outcome unmount(const std::string& device, const MountEntry& mount, double timeoutSeconds) const override;
    Outcome detachLoop(const std::string& loopDevice, const std::optional<std::string>& medium,
                       double timeoutSeconds) const override;
    Outcome removeDisk(const std::string& wholeDisk, double timeoutSeconds) const override;

private:
    std::string sysRoot_;
    std::string devRoot_;
};

}  // namespace vantrel
