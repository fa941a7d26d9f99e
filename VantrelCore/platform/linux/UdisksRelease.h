#pragma once
#include "platform/linux/ReleaseSteps.h"
#include "platform/linux/UdisksClient.h"

namespace vantrel {

// The release steps asked of the desktop's disk service, for a user who has
// no rights of their own over the disk.
class UdisksRelease final : public ReleaseSteps {
public:
    explicit UdisksRelease(const UdisksClient& client) : client_(client) {}

    Outcome unmount(const std::string& device, const MountEntry& mount, double timeoutSeconds) const override;
    Outcome detachLoop(const std::string& loopDevice, const std::optional<std::string>& medium,
                       double timeoutSeconds) const override;
    Outcome removeDisk(const std::string& wholeDisk, double timeoutSeconds) const override;

private:
    const UdisksClient& client_;
};

}  // namespace vantrel
