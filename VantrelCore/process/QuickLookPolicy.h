#pragma once
#include "records/EjectionFailure.h"
#include "records/OpenFile.h"
#include "records/ProcessIdentity.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantrel {
struct Diagnosis;
}

namespace vantrel::QuickLookPolicy {

// Whether a preview service holds the drive: the common name covers the
// platforms whose service is called so, the exact paths of
// `previewServices` (PreviewServices::executables) the others.
bool heldByPreviewService(const Diagnosis& diagnosis, const std::set<std::string>& previewServices);

// Whether the blocker of a diagnosis is a preview service that may be
// closed: the process the eject tool named is the user's own run of one of
// `allowedExecutables` (exact paths, PreviewServices::executables), and all
// it holds on the drive are regular files opened for reading. Callers pass
// the identity, failure and files of one diagnosis.
bool permits(const std::optional<ProcessIdentity>& identity, const std::optional<EjectionFailure>& failure,
             const std::vector<OpenFile>& files, std::uint32_t currentUID,
             const std::set<std::string>& allowedExecutables);

}  // namespace vantrel::QuickLookPolicy
