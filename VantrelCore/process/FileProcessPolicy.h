#pragma once
#include "catalog/Drive.h"
#include "ports/SystemPorts.h"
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

// Asks the process holding `file` on `drive` to end (SIGTERM), or kills it
// when `force` (SIGKILL); it does not wait for the end. Only where `permits`
// allows it, and only while the process is still the one the diagnosis
// recorded and a fresh scan still shows it holding that file. Throws
// VantrelError "process.stopUnavailable", "process.fileNoLongerInUse", the
// errors of ProcessIdentity::signal, or those of the fresh diagnosis.
void stop(const SystemPorts& ports, const OpenFile& file, const Drive& drive, bool force);

}  // namespace vantrel::FileProcessPolicy
