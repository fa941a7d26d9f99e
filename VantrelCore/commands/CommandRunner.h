#pragma once
#include "commands/CommandResult.h"

#include <string>
#include <vector>

namespace vantrel {

class AdministratorShell;

// How long the runner waits after asking a tool to end. Only tests change it.
struct RunnerGrace {
    double killAfterSeconds = 2.0;   // SIGKILL this long after SIGTERM
    double drainAfterSeconds = 2.0;  // after the tool ended, how long a descendant may keep its pipes open
};

namespace CommandRunner {

// Starts `executable` (an absolute path) with `arguments` and no shell, LC_ALL
// and LANG set to "C", working directory "/", standard input from /dev/null.
// At the limit the tool gets SIGTERM and `timedOut` is set; SIGKILL follows
// after the grace. Throws std::system_error only when it cannot start.
CommandResult run(const std::string& executable, const std::vector<std::string>& arguments, double timeoutSeconds,
                  const RunnerGrace& grace = {});

}  // namespace CommandRunner
}  // namespace vantrel
