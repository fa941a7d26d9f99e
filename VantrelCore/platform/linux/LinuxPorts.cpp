#include "platform/linux/LinuxPorts.h"

#include "platform/linux/LinuxDiskArbitration.h"
#include "platform/linux/LinuxDiskTools.h"
#include "platform/linux/LinuxVolumeSource.h"
#include "platform/linux/LinuxProcessTable.h"
#include "platform/linux/PkexecShell.h"
#include "platform/linux/XdgLoginItems.h"
#include "ports/OpenFileTools.h"

namespace vantrel {

const SystemPorts& linuxPorts() {
    static const LinuxDiskTools diskTools;
    static const LinuxDiskArbitration arbitration;
    static const LinuxVolumeSource volumes;
    static const PkexecShell administrator;
    static const LsofTools openFiles("/usr/bin/lsof", "/usr/bin/base64");
    static const LinuxProcessTable processes;
    static const XdgLoginItems loginItems;
    static const SystemPorts ports{diskTools, arbitration, volumes, administrator, openFiles, processes, loginItems};
    return ports;
}

}  // namespace vantrel
