/*
 * Runs a script as administrator by wrapping it in an AppleScript statement that osascript
 * evaluates, then turns any failed run into an authorization error.
 */
#include "platform/macos/OsascriptShell.h"

#include "commands/CommandRunner.h"
#include "commands/ScriptQuoting.h"
#include "text/VantrelError.h"

namespace vantrel {

// ScriptQuoting::appleScript makes the whole script one AppleScript string literal inside the
// statement.
std::string OsascriptShell::statement(const std::string& script) {
    return "do shell script " + ScriptQuoting::appleScript(script) + " with administrator privileges";
}

CommandResult OsascriptShell::runPrivileged(const std::string& script) const {
    CommandResult result = CommandRunner::run(osascript_, {"-e", statement(script)}, promptTimeoutSeconds);
    if (result.status == 0) return result;
    // -128 is AppleScript's "user cancelled"; a prompt that timed out counts as denied.
    if (result.text().find("-128") != std::string::npos) throw VantrelError::key("authorization.cancelled");
    throw VantrelError::key("authorization.denied");
}

}  // namespace vantrel
