#pragma once
#include "records/EjectionFailure.h"

#include <string>

namespace vantrel::EjectionParser {

// The refusal of the eject tool: the dissenting process when the text names
// one as "dissented by PID n (path)", and always the whole text. Never fails.
EjectionFailure failure(const std::string& text);

// A program's path as the one line of a refusal carries it: each line break
// written as "\n" or "\r", everything else as it is. Two paths may give the
// same line; the process itself tells which one it runs.
std::string oneLine(const std::string& path);

}  // namespace vantrel::EjectionParser
