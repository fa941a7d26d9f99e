#pragma once
#include "commands/CommandResult.h"

#include <optional>
#include <string>

namespace vantrel {

// The operating system's disk tool. Each operation answers as the tool would:
// status, output (a property list where one is asked for), error, time-out.
// A tool that cannot be started throws std::system_error.
class DiskTools {
public:
    virtual ~DiskTools() = default;

    // The external physical whole disks with everything nested under them:
    // a dictionary with "AllDisksAndPartitions".
    virtual CommandResult listExternalPhysical(double timeoutSeconds) const = 0;

    // One disk, by mount point or device name: "APFSPhysicalStores",
    // "BusProtocol", "Internal", "ParentWholeDisk".
    virtual CommandResult info(const std::string& mountPathOrDevice, double timeoutSeconds) const = 0;

    // Ejects a whole disk: status 0 once every file system is unmounted and
    // the device released; otherwise the tools' words, which may name the
    // dissenter as "dissented by PID n (path)". `medium` is the identity of
    // the medium that was validated (DiskArbitration::mediumIdentity): when
    // another medium has taken the disk's name, nothing is touched and
    // VantrelError "drive.removedOrChanged" is thrown.
    virtual CommandResult eject(const std::string& wholeDisk, const std::optional<std::string>& medium,
                                double timeoutSeconds) const = 0;
};

}  // namespace vantrel
