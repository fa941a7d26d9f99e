#include "process/FileProcessPolicy.h"

#include "records/OpenFile.h"

#include <algorithm>
#include <string_view>

namespace vantrel::FileProcessPolicy {
namespace {

// The name a protected program is listed under. An upgrade that replaces a
// running program's file leaves the kernel naming it "PATH (deleted)"; it is
// the same program and stays protected.
std::string programName(std::string_view executable) {
    constexpr std::string_view replaced = " (deleted)";
    if (executable.size() > replaced.size() && executable.substr(executable.size() - replaced.size()) == replaced)
        executable.remove_suffix(replaced.size());
    return lastPathComponent(std::string(executable));
}

bool isProtected(const std::string& executable, const std::vector<std::string>& protectedExecutables) {
    const std::string name = programName(executable);
    return std::find(protectedExecutables.begin(), protectedExecutables.end(), name) != protectedExecutables.end();
}

}  // namespace

bool permits(const OpenFile& file, std::uint32_t currentUID, std::int32_t ownPID,
             const std::vector<std::string>& protectedExecutables) {
    if (!file.processIdentity) return false;
    const ProcessIdentity& identity = *file.processIdentity;
    if (identity.pid != file.pid || file.pid <= 1 || file.pid == ownPID) return false;
    if (!file.uid || *file.uid != currentUID || identity.uid != currentUID) return false;
    if (identity.startedSeconds == 0) return false;
    return !isProtected(identity.executable, protectedExecutables);
}

}  // namespace vantrel::FileProcessPolicy
