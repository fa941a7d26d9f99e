#include "process/QuickLookPolicy.h"

namespace vantrel::QuickLookPolicy {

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
