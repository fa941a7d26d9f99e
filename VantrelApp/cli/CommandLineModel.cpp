/*
 * Ends a command-line mode: flushes both standard streams, then exits immediately if worker
 * threads outlast two seconds.
 */
#include "cli/CommandLineModel.h"

#include <cstdio>

#include <unistd.h>

namespace vantrel {

int CommandLineModel::finish(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    if (!loop.waitForWorkers(std::chrono::seconds(2))) ::_exit(status);
    return status;
}

}  // namespace vantrel
