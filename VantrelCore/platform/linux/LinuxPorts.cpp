/*
 * Builds one instance of each Linux adapter on the first call, as function-local statics, and
 * joins references to them in a single SystemPorts that every later call returns. The language
 * makes each static start only once, even when first calls race.
 */
#include "platform/linux/LinuxPorts.h"

#include "platform/linux/LinuxDiskArbitration.h"
#include "platform/linux/LinuxDiskTools.h"
#include "platform/linux/LinuxIndexing.h"
#include "platform/linux/LinuxOpenFileTools.h"
#include "platform/linux/LinuxVolumeSource.h"
#include "platform/linux/LinuxWriteCounters.h"
#include "platform/linux/LinuxProcessTable.h"
#include "platform/linux/PkexecShell.h"
#include "platform/linux/SdBusUdisksClient.h"
#include "platform/linux/XdgLoginItems.h"
#include "ports/OpenFileTools.h"

namespace vantrel {

const SystemPorts& linuxPorts() {
    // A user ejects through the desktop's disk service, reached only then.
    static const LinuxDiskTools diskTools(LinuxSysfs(), [] { return makeUdisksClient(); });
    static const LinuxDiskArbitration arbitration;
    static const LinuxVolumeSource volumes;
    static const PkexecShell administrator;
    // lsof and base64 come from fixed paths under /usr/bin, and whether every process can be seen
    // is settled here, once, from the effective user being root.
    static const LinuxOpenFileTools openFiles("/usr/bin/lsof", "/usr/bin/base64");
    static const LinuxProcessTable processes;
    static const XdgLoginItems loginItems;
    static const LinuxIndexingTools indexing;
    static const LinuxPreviewServices previewServices;
    static const LinuxWriteCounters writeCounters;
    // Declared last, so each adapter it refers to is built before it and outlives it.
    static const SystemPorts ports{diskTools, arbitration, volumes,  administrator,   openFiles,
                                   processes, loginItems,  indexing, previewServices, writeCounters};
    return ports;
}

}  // namespace vantrel
