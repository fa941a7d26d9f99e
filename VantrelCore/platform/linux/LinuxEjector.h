#pragma once
#include "commands/CommandResult.h"
#include "platform/linux/DriveUsers.h"
#include "platform/linux/LinuxSysfs.h"
#include "platform/linux/ReleaseSteps.h"
#include "platform/linux/UdisksClient.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantrel {

// Where the ejector reads the system; tests point it at a made-up one.
struct EjectionPlaces {
    std::string mountinfo = "/proc/self/mountinfo";
    std::string dev = "/dev";
    bool otherNamespaces = true;  // look at the mounts of other mount namespaces
    UserPlaces users;             // where loop devices, overlays and swap areas are read
};

// Connects to the desktop's disk service; nothing where there is none.
using UdisksConnector = std::function<std::unique_ptr<UdisksClient>()>;

// Ejects a whole disk: every file system of the disk, its partitions and
// the mapper devices built on them is flushed and unmounted, then the
// device is released (a loop device detached, a disk taken off its bus
// where the bus allows it). Success means exactly that, checked afterwards.
//
// Nothing is touched that is not the disk's own or not free: a mount that
// another file system covers, a disk that is open as a device, mounted in
// another mount namespace or still claimed is refused with the reason; a
// file system in use stays mounted while the free ones go. When exactly one
// process holds the disk, the refusal names it in the "dissented by PID n
// (path)" form. The medium that was validated is checked before every step.
class LinuxEjector {
public:
    // With `steps`, those are used; otherwise root does the steps itself and
    // a user asks the desktop's disk service, when one answers.
    LinuxEjector(LinuxSysfs sysfs, std::shared_ptr<const ReleaseSteps> steps = nullptr,
                 UdisksConnector udisks = nullptr, EjectionPlaces places = EjectionPlaces())
        : sysfs_(std::move(sysfs)), steps_(std::move(steps)), udisks_(std::move(udisks)), places_(std::move(places)) {}

    CommandResult eject(const std::string& wholeDisk, const std::optional<std::string>& medium,
                        double timeoutSeconds) const;

private:
    LinuxSysfs sysfs_;
    std::shared_ptr<const ReleaseSteps> steps_;
    UdisksConnector udisks_;
    EjectionPlaces places_;
};

}  // namespace vantrel
