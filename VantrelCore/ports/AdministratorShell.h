#pragma once
#include "commands/CommandResult.h"

#include <string>

namespace vantrel {

// Runs a shell command line with administrator rights, asking the user
// first. Every variable part of a line must be quoted (ScriptQuoting::shell).
// Returns the result when it ran and succeeded; otherwise throws VantrelError
// with "authorization.cancelled" (the user dismissed the prompt) or
// "authorization.denied"; a launch error passes through.
class AdministratorShell {
public:
    virtual ~AdministratorShell() = default;
    virtual CommandResult runPrivileged(const std::string& script) const = 0;
    // The administrator's open-file scan of `mountPath`: lsof's fields and
    // messages, in base64. `script` is the shell line that does so; a
    // platform whose prompt authorises programs rather than lines runs a
    // program of its own that does only this, so the prompt can say what is
    // asked. The same errors as runPrivileged.
    virtual CommandResult scanOpenFiles(const std::string& mountPath, const std::string& script) const {
        (void)mountPath;
        return runPrivileged(script);
    }

    static constexpr double promptTimeoutSeconds = 120;
};

}  // namespace vantrel
