#include "service/FileProcessStop.h"

#include "ports/ProcessTable.h"
#include "process/FileProcessPolicy.h"
#include "service/DiskService.h"
#include "text/VantrelError.h"

#include <algorithm>
#include <csignal>

namespace vantrel::FileProcessPolicy {

void stop(const SystemPorts& ports, const OpenFile& file, const Drive& drive, bool force) {
    const ProcessTable& processes = ports.processes;
    if (!permits(file, processes.currentUser(), processes.currentProcess(), processes.protectedExecutables()))
        throw VantrelError::key("process.stopUnavailable");
    const ProcessIdentity& identity = *file.processIdentity;

    // The number may belong to another program by now.
    if (ProcessIdentity::read(processes, file.pid) != identity) throw VantrelError::key("process.stopUnavailable");

    // The descriptor may have changed; the process, the file and its run must not.
    const Diagnosis fresh = DiskService::diagnose(ports, drive, std::nullopt, false);
    const bool stillHeld = std::any_of(fresh.files.begin(), fresh.files.end(), [&](const OpenFile& held) {
        return held.pid == file.pid && held.path == file.path && held.processIdentity == identity;
    });
    if (!stillHeld) throw VantrelError::key("process.fileNoLongerInUse");

    identity.signal(processes, force ? SIGKILL : SIGTERM);
}

}  // namespace vantrel::FileProcessPolicy
