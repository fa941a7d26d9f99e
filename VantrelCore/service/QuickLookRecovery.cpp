#include "ports/PreviewServices.h"
#include "ports/ProcessTable.h"
#include "process/QuickLookPolicy.h"
#include "service/DiskService.h"
#include "text/L10n.h"
#include "text/VantrelError.h"

#include <csignal>

namespace vantrel::DiskService {
namespace {

constexpr int maximumPauses = 10;
constexpr double pauseSeconds = 0.1;

bool permitted(const SystemPorts& ports, const Diagnosis& diagnosis) {
    return QuickLookPolicy::permits(diagnosis.identity, diagnosis.failure, diagnosis.files,
                                    ports.processes.currentUser(), ports.previewServices.executables());
}

Blocked withNote(Blocked blocked, const char* key, bool needsForceClose) {
    blocked.diagnosis.note = L10n::text(key);
    blocked.diagnosis.needsForceClose = needsForceClose;
    return blocked;
}

// Gives the signalled service up to about a second to end. The number alone
// proves nothing: a new process may take it at once.
void waitForEnd(const SystemPorts& ports, const ProcessIdentity& service) {
    for (int pauses = 0; pauses < maximumPauses; ++pauses) {
        const auto now = ProcessIdentity::read(ports.processes, service.pid);
        if (!now || now->uid != service.uid || now->executable != service.executable ||
            now->startedSeconds != service.startedSeconds || now->startedMicroseconds != service.startedMicroseconds)
            return;
        ports.processes.pause(pauseSeconds);
    }
}

}  // namespace

EjectionResult relaunchQuickLook(const SystemPorts& ports, const Drive& drive, const Diagnosis& previous, bool force) {
    EjectionResult attempt = eject(ports, drive);
    if (std::holds_alternative<Ejected>(attempt)) return attempt;
    Blocked first = std::get<Blocked>(std::move(attempt));

    // Only the very service the user saw, and only while it just reads.
    if (!first.diagnosis.identity || first.diagnosis.identity != previous.identity || !permitted(ports, first.diagnosis))
        return withNote(std::move(first), "diagnosis.updated", false);
    const ProcessIdentity service = *first.diagnosis.identity;

    if (force && !previous.needsForceClose) throw VantrelError::key("quickLook.tryClosingFirst");
    service.signal(ports.processes, force ? SIGKILL : SIGTERM);
    waitForEnd(ports, service);

    EjectionResult retry = eject(ports, first.drive);
    if (std::holds_alternative<Ejected>(retry)) return retry;
    Blocked second = std::get<Blocked>(std::move(retry));
    const bool sameService = second.diagnosis.identity == service;

    if (!force && sameService && permitted(ports, second.diagnosis))
        return withNote(std::move(second), "quickLook.normalCloseUnresponsive", true);
    if (QuickLookPolicy::heldByPreviewService(second.diagnosis, ports.previewServices.executables()) && !sameService)
        return withNote(std::move(second), "quickLook.stillInUse", false);
    // The same service after a forced close, or another program: the fresh
    // diagnosis tells what holds the drive now.
    return second;
}

}  // namespace vantrel::DiskService
