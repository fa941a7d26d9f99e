/*
 * Joins a run's output and error bytes into one lossily decoded text.
 */
#include "commands/CommandResult.h"

#include "text/Utf8.h"

namespace vantrel {

std::string CommandResult::text() const { return Utf8::decodeLossy(output + error); }

}  // namespace vantrel
