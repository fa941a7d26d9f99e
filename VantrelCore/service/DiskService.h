#pragma once
#include "records/Drive.h"
#include "ports/SystemPorts.h"
#include "records/Diagnosis.h"
#include "records/EjectionResult.h"
#include "records/IndexingDecider.h"

#include <optional>
#include <vector>

namespace vantrel::DiskService {

constexpr double ejectTimeoutSeconds = 35;

// What holds `drive`: the files found on it by the one search every
// consumer asks (OpenFileTools::holdersOf, as the user, or run by the
// administrator's helper with administrator rights), the identities of
// their processes, and remarks on the search and on what else uses the
// drive. Throws the validation's or the search's errors.
Diagnosis diagnose(const SystemPorts& ports, const Drive& drive, const std::optional<EjectionFailure>& failure,
                   bool administrator);

// The same as the user, without a refusal, for a drive listed a moment ago
// (DiskCatalog::containing): it is not listed a second time to be validated.
Diagnosis diagnoseListed(const SystemPorts& ports, const Drive& current);

// What holds each of `drives`, as the user and without a refusal, as
// `diagnose` finds it, from one listing and one search for every drive
// together; nothing for a drive that is gone or changed.
std::vector<std::optional<Diagnosis>> diagnoseAll(const SystemPorts& ports, const std::vector<Drive>& drives);

// Ejects the whole disk of `drive`. Success is claimed only when a fresh
// listing no longer has the disk; a refusal is diagnosed at once.
EjectionResult eject(const SystemPorts& ports, const Drive& drive);

// Closes the preview service that `previous` showed as the blocker and
// ejects again. A normal close (SIGTERM) comes first; `force` (SIGKILL) is
// allowed only on a diagnosis that says the normal close was ignored
// (`needsForceClose`), else VantrelError "quickLook.tryClosingFirst". Nothing
// is signalled when the blocker is no longer that very service: the fresh
// diagnosis comes back with the note "diagnosis.updated".
EjectionResult relaunchQuickLook(const SystemPorts& ports, const Drive& drive, const Diagnosis& previous, bool force);

constexpr double spotlightStatusTimeoutSeconds = 10;

// The indexer's state for one volume; `unavailable` for any answer it
// cannot tell, a time-out included. Throws only when the tool cannot start.
SpotlightStatus spotlightStatus(const SystemPorts& ports, const MountedVolume& volume);

// Whether the drive page's switch can change indexing of the volume, or
// which of the indexer's own settings decides it and which program changes
// that setting; `noIndexer` where no indexer is set up. Everything that
// offers the switch or says what decides asks this.
IndexingControl indexingControl(const SystemPorts& ports, const MountedVolume& volume);

// Switches indexing of the drive's one volume off (`disabled`) or on with
// administrator rights, and returns the state read back. The line first
// checks that the path still leads to the very volume that was validated.
// VantrelError "spotlight.choosePartition", "spotlight.cannotChange" (also
// where the platform's indexer cannot be switched), "spotlight.changeUnconfirmed",
// or the errors of the validation and of the administrator prompt.
SpotlightStatus setSpotlight(const SystemPorts& ports, const Drive& drive, bool disabled);

}  // namespace vantrel::DiskService
