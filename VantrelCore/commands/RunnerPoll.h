#pragma once
#include <poll.h>

namespace vantrel::RunnerPoll {

// The poll the command runner waits with. A test puts a failing one in its
// place to see that the runner keeps its limits without it.
using Function = int (*)(pollfd* fds, nfds_t count, int timeoutMilliseconds);

// Installs `function` (::poll when null) and returns the one it replaces.
Function replace(Function function);

}  // namespace vantrel::RunnerPoll
