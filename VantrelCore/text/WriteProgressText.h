#pragma once
#include "records/WriteProgress.h"

#include <string>

namespace vantrel::WriteProgressText {

// What still waits and for how long, as "Writing 312 MB to SSD · about 40 s
// left"; "at most" where only the whole system's figure is known, and
// "Finishing…" once nothing waits but the drive has not been let go yet.
std::string headline(const WriteProgress& progress, const std::string& driveName);

// What was written since the ejection began, and the rate once known:
// "85 MB written · 7.8 MB/s".
std::string detail(const WriteProgress& progress);

// A duration rounded up to what a person reads: "40 s", "3 min", "2 h".
std::string duration(std::int64_t seconds);

}  // namespace vantrel::WriteProgressText
