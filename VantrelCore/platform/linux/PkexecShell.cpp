#include "platform/linux/PkexecShell.h"

#include "commands/CommandRunner.h"
#include "text/VantrelError.h"

#include <unistd.h>

namespace vantrel {

PkexecShell::PkexecShell(std::string pkexec, std::string shell)
    : PkexecShell(std::move(pkexec), std::move(shell), ::geteuid() == 0) {}

CommandResult PkexecShell::runPrivileged(const std::string& script) const {
    CommandResult result = administrator_ ? CommandRunner::run(shell_, {"-c", script}, promptTimeoutSeconds)
                                : CommandRunner::run(pkexec_, {shell_, "-c", script}, promptTimeoutSeconds);
    if (result.status == 0) return result;
    if (!administrator_ && result.status == 126 && !result.timedOut) throw VantrelError::key("authorization.cancelled");
    throw VantrelError::key("authorization.denied");
}

}  // namespace vantrel
