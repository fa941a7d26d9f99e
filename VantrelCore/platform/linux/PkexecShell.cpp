#include "platform/linux/PkexecShell.h"

#include "commands/CommandRunner.h"
#include "text/VantrelError.h"

#include <unistd.h>

namespace vantrel {

CommandResult PkexecShell::runPrivileged(const std::string& script) const {
    const bool root = ::geteuid() == 0;
    CommandResult result = root ? CommandRunner::run(shell_, {"-c", script}, promptTimeoutSeconds)
                                : CommandRunner::run(pkexec_, {shell_, "-c", script}, promptTimeoutSeconds);
    if (result.status == 0) return result;
    if (!root && result.status == 126 && !result.timedOut) throw VantrelError::key("authorization.cancelled");
    throw VantrelError::key("authorization.denied");
}

}  // namespace vantrel
