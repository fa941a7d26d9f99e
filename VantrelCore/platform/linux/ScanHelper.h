#pragma once
#include "ports/SystemPorts.h"

#include <string>
#include <vector>

namespace vantrel::ScanHelper {

// The program pkexec runs for the administrator's open-file scan, under the
// polkit action of its own (local.vantrel.utility.scan-open-files), whose
// exec.path annotation names it at its installed place. It is the only
// thing that action lets run as root, so it does nothing but the scan:
//
//   vantrel-open-files MOUNT
//
// MOUNT must be a mount point, visible in this mount namespace, where
// removable media are mounted, and the volume of a listed external drive
// (so a bind mount of / placed there is no drive); anything else is refused
// before anything is looked at. pkexec gives it a clean environment; the
// helper checks that it is one before anything else of the process runs,
// and keeps only its language. It runs the very search of the drive that the
// user's diagnosis runs (OpenFileTools::holdersOf), with root's rights and
// under a time limit of its own, since the user who asked cannot signal it,
// and answers as OpenFileScan::encodeHelperAnswer writes: the fields, what
// else uses the drive, and whether the search ran out of time or could not
// look into everything.
inline constexpr const char* programName = "vantrel-open-files";
inline constexpr const char* actionId = "local.vantrel.utility.scan-open-files";
inline constexpr double searchTimeoutSeconds = 90;

// Exit statuses besides 0 (the search ran, whatever it found).
inline constexpr int usageError = 64;   // not exactly one argument
inline constexpr int refusedPath = 65;  // not a drive's mount point
inline constexpr int toolFailed = 70;   // the search could not run
inline constexpr int outputFailed = 74; // the answer could not be written
inline constexpr int refusedEnvironment = 77;  // started for another user with an unsafe environment

// Whether the helper runs with rights its caller does not have: started by
// pkexec (which names the caller in PKEXEC_UID) or through a setuid or
// setgid bit (`secure`, the kernel's AT_SECURE). Reads nothing else and
// allocates nothing, so that it can run before the process is set up.
bool startedForAnother(const char* const* environment, bool secure);

// The first entry of `environment` that would make the dynamic loader, the
// C library or ICU load, run or read something the caller chose (LD_PRELOAD,
// LD_LIBRARY_PATH, LD_AUDIT and every other LD_ variable, GCONV_PATH,
// GLIBC_TUNABLES, ICU_DATA...), or nullptr. Started for another user, the
// helper refuses to run with any of them (refusedEnvironment): pkexec never
// passes one, so one that is there came some other way. Allocates nothing.
const char* untrustedEntry(const char* const* environment);

// What the helper keeps of its environment when started for another user:
// the language settings (LANG, LANGUAGE, LC_*), which only choose among its
// own string tables, and a PATH of the system's folders; nothing else.
std::vector<std::string> keptEnvironment(const char* const* environment);

struct Outcome {
    int status = 0;
    std::string output;  // the helper's answer
    std::string error;   // a line for the user, on refusal
};

Outcome run(const std::vector<std::string>& arguments, const SystemPorts& ports,
            double timeoutSeconds = searchTimeoutSeconds);

}  // namespace vantrel::ScanHelper
