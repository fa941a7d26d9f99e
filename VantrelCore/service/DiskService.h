#pragma once
#include "catalog/Drive.h"
#include "ports/SystemPorts.h"
#include "records/Diagnosis.h"
#include "records/EjectionResult.h"

#include <optional>

namespace vantrel::DiskService {

constexpr double ejectTimeoutSeconds = 35;

// What holds `drive`: the open files on each of its volumes (scanned as the
// user, or with administrator rights), the identities of their processes,
// and remarks on the scan. Throws the validation's or the scan's errors.
Diagnosis diagnose(const SystemPorts& ports, const Drive& drive, const std::optional<EjectionFailure>& failure,
                   bool administrator);

// Ejects the whole disk of `drive`. Success is claimed only when a fresh
// listing no longer has the disk; a refusal is diagnosed at once.
EjectionResult eject(const SystemPorts& ports, const Drive& drive);

}  // namespace vantrel::DiskService
