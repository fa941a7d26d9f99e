#pragma once
#include "commands/CommandResult.h"

#include <string>

namespace vantrel {

// Runs a shell command line with administrator rights, asking the user first.
// Returns the result when it ran and succeeded; otherwise throws VantrelError
// with "authorization.cancelled" (the user dismissed the prompt) or
// "authorization.denied"; a launch error passes through.
class AdministratorShell {
public:
    virtual ~AdministratorShell() = default;
    virtual CommandResult runPrivileged(const std::string& script) const = 0;

    static constexpr double promptTimeoutSeconds = 120;
};

}  // namespace vantrel
