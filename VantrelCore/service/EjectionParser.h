#pragma once
#include "records/EjectionFailure.h"

#include <string>

namespace vantrel::EjectionParser {

// The refusal of the eject tool: the dissenting process when the text names
// one as "dissented by PID n (path)", and always the whole text. Never fails.
EjectionFailure failure(const std::string& text);

}  // namespace vantrel::EjectionParser
