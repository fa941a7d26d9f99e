#include "process/FileProcessPolicy.h"

#include <algorithm>

namespace vantrel::FileProcessPolicy {

bool permits(const OpenFile& file, std::uint32_t currentUID, std::int32_t ownPID,
             const std::vector<std::string>& protectedExecutables) {
    if (!file.processIdentity) return false;
    const ProcessIdentity& identity = *file.processIdentity;
    if (identity.pid != file.pid || file.pid <= 1 || file.pid == ownPID) return false;
    if (!file.uid || *file.uid != currentUID || identity.uid != currentUID) return false;
    if (identity.startedSeconds == 0) return false;
    const std::string name = lastPathComponent(identity.executable);
    return std::find(protectedExecutables.begin(), protectedExecutables.end(), name) == protectedExecutables.end();
}

}  // namespace vantrel::FileProcessPolicy
