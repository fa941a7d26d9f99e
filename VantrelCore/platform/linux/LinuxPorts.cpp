#include "platform/linux/LinuxPorts.h"

#include "platform/linux/LinuxDiskArbitration.h"
#include "platform/linux/LinuxDiskTools.h"
#include "platform/linux/LinuxVolumeSource.h"
#include "platform/linux/PkexecShell.h"

namespace vantrel {

const SystemPorts& linuxPorts() {
    static const LinuxDiskTools diskTools;
    static const LinuxDiskArbitration arbitration;
    static const LinuxVolumeSource volumes;
    static const PkexecShell administrator;
    static const SystemPorts ports{diskTools, arbitration, volumes, administrator};
    return ports;
}

}  // namespace vantrel
