#pragma once
#include "records/Diagnosis.h"

namespace vantrel {

// How many regular files are open on a drive, and how many of them for writing.
struct AccessSummary {
    int fileCount = 0;     // distinct paths of regular files
    int writingCount = 0;  // distinct paths of those opened with "w" or "u"
    bool incomplete = false;  // the scan could not see everything, or remarked on something

    static AccessSummary of(const Diagnosis& diagnosis);
    bool operator==(const AccessSummary&) const = default;
};

}  // namespace vantrel
