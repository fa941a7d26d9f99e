#include "process/QuickLookPolicy.h"

#include "records/Diagnosis.h"

namespace vantrel::QuickLookPolicy {

bool heldByPreviewService(const Diagnosis& diagnosis, const std::set<std::string>& previewServices) {
    if (diagnosis.blockerName() == "Quick Look") return true;
    const auto& failure = diagnosis.failure;
    return failure && failure->executable && previewServices.count(*failure->executable) > 0;
}

bool permits(const std::optional<ProcessIdentity>& identity, const std::optional<EjectionFailure>& failure,
             const std::vector<OpenFile>& files, std::uint32_t currentUID,
             const std::set<std::string>& allowedExecutables) {
    if (!identity || !failure || !failure->pid) return false;
    const std::int32_t pid = *failure->pid;
    if (identity->pid <= 1 || identity->pid != pid || identity->uid != currentUID) return false;
    if (!allowedExecutables.count(identity->executable)) return false;
    // The named process must be the service itself, not something that
    // merely reads like it (a shortened or different path).
    if (!failure->executable || *failure->executable != identity->executable) return false;

    bool readsARegularFile = false;
    for (const auto& file : files) {
        if (file.pid != pid) continue;
        // Closing a service that writes could lose what it writes.
        if (file.writable()) return false;
        if (file.type == "REG") {
            if (file.access != "r") return false;
            readsARegularFile = true;
        }
    }
    return readsARegularFile;
}

}  // namespace vantrel::QuickLookPolicy
