// vantrel-open-files MOUNT: the administrator's open-file scan of one drive,
// the only program the polkit action of the scan runs (ScanHelper).
#include "platform/linux/LinuxPorts.h"
#include "platform/linux/ScanHelper.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Started for another user, an environment that names a library to load
// (LD_PRELOAD, LD_AUDIT, a search path...) ends the helper here. This runs
// from the program's pre-initialisation array: after the loader has mapped
// the libraries, before any of them, the C++ runtime or main runs its own
// start-up code, so a preloaded library's constructors never run. Only the
// C library's system calls are used, and nothing is allocated.
[[gnu::no_sanitize("address", "undefined")]] void refuseUnsafeEnvironment(int, char**, char** environment) {
    if (!vantrel::ScanHelper::startedForAnother(environment, ::getauxval(AT_SECURE) != 0)) return;
    const char* entry = vantrel::ScanHelper::untrustedEntry(environment);
    if (!entry) return;
    const char* equals = std::strchr(entry, '=');
    const int nameLength = static_cast<int>(std::min<std::size_t>(
        equals ? static_cast<std::size_t>(equals - entry) : std::strlen(entry), 64));
    char line[160];
    const int length = std::snprintf(line, sizeof line,
                                     "vantrel-open-files: refused, started for another user with %.*s set\n",
                                     nameLength, entry);
    if (length > 0 && ::write(STDERR_FILENO, line, static_cast<std::size_t>(length)) < 0) {
        // Nothing more can be done about an error output that fails.
    }
    ::_exit(vantrel::ScanHelper::refusedEnvironment);
}

[[gnu::section(".preinit_array"), gnu::used]] void (*refuseEarly)(int, char**, char**) = refuseUnsafeEnvironment;

// Started for another user, the helper keeps only its language and a PATH
// of the system's folders: nothing it runs gets the rest.
void keepOnlyTheLanguage() {
    if (!vantrel::ScanHelper::startedForAnother(environ, ::getauxval(AT_SECURE) != 0)) return;
    static std::vector<std::string> kept = vantrel::ScanHelper::keptEnvironment(environ);
    ::clearenv();
    for (std::string& entry : kept) ::putenv(entry.data());
}

}  // namespace

int main(int argc, char** argv) {
    keepOnlyTheLanguage();
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const vantrel::ScanHelper::Outcome outcome = vantrel::ScanHelper::run(arguments, vantrel::linuxPorts());
    std::fwrite(outcome.output.data(), 1, outcome.output.size(), stdout);
    std::fputs(outcome.error.c_str(), stderr);
    if (std::fflush(stdout) != 0) return vantrel::ScanHelper::outputFailed;
    return outcome.status;
}
