#pragma once
#include "platform/linux/MountTable.h"

#include <optional>
#include <string>

namespace vantrel {

// The steps of an ejection that change the system: unmounting a file
// system, detaching a loop device, taking a disk off its bus. They are done
// directly where this process has the rights (root), or by the desktop's
// disk service for a user. The ejector decides what may be done and checks
// the outcome; these only do it.
class ReleaseSteps {
public:
    struct Outcome {
        enum Kind {
            done,
            busy,         // the file system or device is in use
            notPossible,  // this disk's bus cannot be taken off (built-in readers and the like)
            refused,      // any other refusal, in `message`
            timedOut,
        };
        Kind kind = refused;
        std::string message;  // the refusal in the words of whoever refused
    };

    virtual ~ReleaseSteps() = default;
    // Unmounts `mount`, the file system of block device `device`; the
    // caller has checked that it is the mount visible at its path.
    virtual Outcome unmount(const std::string& device, const MountEntry& mount, double timeoutSeconds) const = 0;
    // Detaches the loop device, only while it still holds `medium` (its
    // disk sequence number, where the kernel gives one): a number freed and
    // taken again meanwhile is another image, never detached.
    virtual Outcome detachLoop(const std::string& loopDevice, const std::optional<std::string>& medium,
                               double timeoutSeconds) const = 0;
    // Powers the disk off or removes it from the system, where its bus allows.
    virtual Outcome removeDisk(const std::string& wholeDisk, double timeoutSeconds) const = 0;
};

}  // namespace vantrel
