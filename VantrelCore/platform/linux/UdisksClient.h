#pragma once
#include <optional>
#include <string>

namespace vantrel {

// The desktop's disk service (udisks2) on the system bus, which unmounts and
// releases disks for a user who has no rights of their own (polkit decides).
// Devices are kernel names ("sdb1", "loop3"). No call ever asks the user
// anything (no interactive authorisation), and none waits past its limit.
class UdisksClient {
public:
    // The outcome of one request.
    struct Answer {
        enum Kind {
            done,         // the service did it
            busy,         // refused: the file system or device is in use
            notAuthorized,
            unsupported,  // the device or its bus cannot do this
            failed,       // any other refusal
            timedOut,
        };
        Kind kind = failed;
        // The service's own words (error name and message), for the user.
        std::string message;
    };

    // What the service says of the drive that a whole disk belongs to.
    struct DriveInfo {
        bool canPowerOff = false;
        bool ejectable = false;       // removable media that can be ejected
        std::string connectionBus;    // "usb", "sdio", "ieee1394", "" ...
    };

    virtual ~UdisksClient() = default;

    // Whether the daemon answers.
    virtual bool available() const = 0;
    // Unmounts the file system of `device` (Filesystem.Unmount).
    virtual Answer unmount(const std::string& device, double timeoutSeconds) const = 0;
    // Detaches a loop device (Loop.Delete).
    virtual Answer deleteLoop(const std::string& loopDevice, double timeoutSeconds) const = 0;
    // Powers off the drive of a whole disk (Drive.PowerOff).
    virtual Answer powerOff(const std::string& wholeDisk, double timeoutSeconds) const = 0;
    // Ejects the medium of a whole disk (Drive.Eject).
    virtual Answer ejectMedium(const std::string& wholeDisk, double timeoutSeconds) const = 0;
    // Nothing when the service knows no drive for the disk (loop devices).
    virtual std::optional<DriveInfo> driveOf(const std::string& wholeDisk) const = 0;
};

}  // namespace vantrel
