#pragma once
#include <cstdint>
#include <string>

namespace vantrel {

// What one run of a tool produced.
struct CommandResult {
    std::int32_t status = 0;  // exit code, or the number of the signal that ended it
    std::string output;       // standard output bytes
    std::string error;        // standard error bytes
    bool timedOut = false;    // the limit was reached while it still ran

    // Output then error, as UTF-8 with invalid sequences replaced.
    std::string text() const;

    bool operator==(const CommandResult&) const = default;
};

}  // namespace vantrel
