#pragma once
#include "records/OpenFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::FileProcessPolicy {

// Whether the process holding `file` may be offered for stopping: its
// identity was read and is the scan's process, it is the user's own, not
// this program, not process 0 or 1, and not one the session cannot live without.
bool permits(const OpenFile& file, std::uint32_t currentUID, std::int32_t ownPID,
             const std::vector<std::string>& protectedExecutables);

}  // namespace vantrel::FileProcessPolicy
