#pragma once
#include "records/EjectionFailure.h"
#include "records/OpenFile.h"
#include "records/ProcessIdentity.h"

#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// Everything found out about why a drive cannot be ejected.
struct Diagnosis {
    std::optional<EjectionFailure> failure;
    std::vector<OpenFile> files;  // each once, by pid ascending
    bool complete = false;        // nothing stayed out of reach of the scan, and no remark
    // Scanned with administrator rights, which a later scan as the user
    // lacks: such a list is not replaced by one while it is shown.
    bool administrator = false;
    std::optional<std::string> note;
    std::optional<ProcessIdentity> identity;  // of the process `failure` names
    bool needsForceClose = false;

    Diagnosis() = default;
    Diagnosis(std::optional<EjectionFailure> failure, std::vector<OpenFile> files, bool complete,
              std::optional<std::string> note, std::optional<ProcessIdentity> identity, bool needsForceClose)
        : failure(std::move(failure)), files(std::move(files)), complete(complete), note(std::move(note)),
          identity(std::move(identity)), needsForceClose(needsForceClose) {}

    // The files of the process the system itself named as the blocker.
    std::vector<OpenFile> confirmedFiles() const;
    std::optional<OpenFile> primaryFile() const;
    std::optional<std::string> blockerName() const;
    // The process the system named is the desktop's search indexer.
    bool heldByIndexer() const;
};

}  // namespace vantrel
