#include "platform/linux/UdisksRelease.h"

namespace vantrel {
namespace {

ReleaseSteps::Outcome outcome(const UdisksClient::Answer& answer) {
    switch (answer.kind) {
        case UdisksClient::Answer::done: return {ReleaseSteps::Outcome::done, {}};
        case UdisksClient::Answer::busy: return {ReleaseSteps::Outcome::busy, answer.message};
        case UdisksClient::Answer::unsupported: return {ReleaseSteps::Outcome::notPossible, answer.message};
        case UdisksClient::Answer::timedOut: return {ReleaseSteps::Outcome::timedOut, answer.message};
        case UdisksClient::Answer::notAuthorized:
        case UdisksClient::Answer::failed: break;
    }
    return {ReleaseSteps::Outcome::refused, answer.message};
}

}  // namespace

ReleaseSteps::Outcome UdisksRelease::unmount(const std::string& device, const MountEntry&, double timeoutSeconds) const {
    return outcome(client_.unmount(device, timeoutSeconds));
}

ReleaseSteps::Outcome UdisksRelease::detachLoop(const std::string& loopDevice, const std::optional<std::string>&,
                                                double timeoutSeconds) const {
    // The service takes a device by its name only; the ejector checked the
    // medium just before asking.
    return outcome(client_.deleteLoop(loopDevice, timeoutSeconds));
}

ReleaseSteps::Outcome UdisksRelease::removeDisk(const std::string& wholeDisk, double timeoutSeconds) const {
    // Only what the bus can do is asked: a disk whose drive cannot be
    // powered off (a built-in card reader, FireWire, Thunderbolt) is done
    // once nothing of it is mounted.
    auto drive = client_.driveOf(wholeDisk);
    if (!drive) return {Outcome::notPossible, {}};
    if (drive->canPowerOff) return outcome(client_.powerOff(wholeDisk, timeoutSeconds));
    if (drive->ejectable) return outcome(client_.ejectMedium(wholeDisk, timeoutSeconds));
    return {Outcome::notPossible, {}};
}

}  // namespace vantrel
