#pragma once
#include "ports/SystemPorts.h"
#include "records/Drive.h"
#include "records/OpenFile.h"

namespace vantrel::FileProcessPolicy {

// Stopping lives above the policy and the diagnosis: it scans the drive
// again before it acts.
//
// Asks the process holding `file` on `drive` to end (SIGTERM), or kills it
// when `force` (SIGKILL); it does not wait for the end. Only where `permits`
// allows it, and only while the process is still the one the diagnosis
// recorded and a fresh scan still shows it holding that file. Throws
// VantrelError "process.stopUnavailable", "process.fileNoLongerInUse", the
// errors of ProcessIdentity::signal, or those of the fresh diagnosis.
void stop(const SystemPorts& ports, const OpenFile& file, const Drive& drive, bool force);

}  // namespace vantrel::FileProcessPolicy
