#pragma once
#include "commands/CommandResult.h"
#include "platform/linux/LinuxSysfs.h"

#include <string>
#include <vector>

namespace vantrel {

// Where the ejection's tools are; tests point them at stand-ins.
struct EjectionTools {
    std::string udisksctl = "/usr/bin/udisksctl";
    std::string umount = "/bin/umount";
    std::string losetup = "/sbin/losetup";
    std::string mountinfo = "/proc/self/mountinfo";
};

// Ejects a whole disk: flushes and unmounts every file system on it, its
// partitions and the mapper devices built on them, then releases the device
// (a loop device is detached, a SCSI or USB disk is removed from the
// system). Goes through udisks when its daemon answers, as a desktop user
// must; otherwise runs umount and losetup directly, which needs root.
class LinuxEjector {
public:
    LinuxEjector(LinuxSysfs sysfs, EjectionTools tools) : sysfs_(std::move(sysfs)), tools_(std::move(tools)) {}

    CommandResult eject(const std::string& wholeDisk, double timeoutSeconds) const;

    struct Mount {
        std::string device;  // kernel name
        std::string path;
    };
    // The mounted file systems of `wholeDisk`, innermost mount points first.
    std::vector<Mount> mountsOf(const std::string& wholeDisk) const;

private:
    bool udisksAnswers() const;
    CommandResult release(const std::string& wholeDisk, bool udisks, double timeoutSeconds) const;

    LinuxSysfs sysfs_;
    EjectionTools tools_;
};

}  // namespace vantrel
