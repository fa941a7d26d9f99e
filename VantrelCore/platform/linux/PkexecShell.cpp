#include "platform/linux/PkexecShell.h"

#include "commands/CommandRunner.h"
#include "platform/linux/InstallPaths.h"
#include "platform/linux/ScanHelper.h"
#include "text/VantrelError.h"

#include <unistd.h>

namespace vantrel {

std::optional<std::string> PkexecShell::installedScanHelper() {
    const auto folder = InstallPaths::programFolder();
    if (!folder) return std::nullopt;
    const auto helper = InstallPaths::privateFile(*folder, ScanHelper::programName);
    if (!helper || ::access(helper->c_str(), X_OK) != 0) return std::nullopt;
    return helper->string();
}

PkexecShell::PkexecShell() : PkexecShell("/usr/bin/pkexec", "/bin/sh", ::geteuid() == 0, installedScanHelper()) {}

CommandResult PkexecShell::answer(CommandResult result) const {
    if (result.status == 0) return result;
    if (!administrator_ && result.status == 126 && !result.timedOut) throw VantrelError::key("authorization.cancelled");
    throw VantrelError::key("authorization.denied");
}

CommandResult PkexecShell::runPrivileged(const std::string& script) const {
    return answer(administrator_ ? CommandRunner::run(shell_, {"-c", script}, promptTimeoutSeconds)
                                 : CommandRunner::run(pkexec_, {shell_, "-c", script}, promptTimeoutSeconds));
}

CommandResult PkexecShell::scanOpenFiles(const std::string& mountPath, const std::string& script) const {
    if (!scanHelper_) return runPrivileged(script);
    // pkexec takes options only before the program; the mount path is the
    // helper's one argument, which it checks itself.
    CommandResult result = administrator_ ? CommandRunner::run(*scanHelper_, {mountPath}, promptTimeoutSeconds)
                                          : CommandRunner::run(pkexec_, {*scanHelper_, mountPath}, promptTimeoutSeconds);
    // A helper that did not end with an answer of its own (ended by a
    // signal, or still searching at the limit) gave no list at all: that is
    // said as such, never taken for a refusal, nor for an empty list.
    if (result.timedOut) throw VantrelError::key("diagnosis.timedOut");
    // pkexec itself ends with 1 (it could not run), 126 (dismissed) or 127 (not allowed).
    const bool known = result.status == 0 || result.status == 1 || result.status == 126 || result.status == 127 ||
                       result.status == ScanHelper::usageError || result.status == ScanHelper::refusedPath ||
                       result.status == ScanHelper::toolFailed || result.status == ScanHelper::outputFailed;
    if (!known) throw VantrelError::key("diagnosis.unreadable");
    return answer(std::move(result));
}

}  // namespace vantrel
