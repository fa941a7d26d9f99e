// Code slipped into a process: as soon as the loader has this library in,
// it says so on standard error and ends the process with a status of its
// own, before the program's main could do anything.
#include <unistd.h>

#define PRELOADED_LINE "preloaded code ran\n"

__attribute__((constructor)) static void announce(void) {
    if (write(STDERR_FILENO, PRELOADED_LINE, sizeof PRELOADED_LINE - 1) < 0) {
        // The status below still tells.
    }
    _exit(86);
}
