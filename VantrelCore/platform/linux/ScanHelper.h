#pragma once
#include "ports/VolumeSource.h"

#include <string>
#include <string_view>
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
// removable media are mounted (what a drive's volume is); anything else is
// refused before any tool runs. pkexec gives it a clean environment; it
// reads nothing from it. lsof runs from its fixed path with fixed options
// (OpenFileTools' own, leaving alone the mounts that may not answer), under
// a time limit of its own, since the user who asked cannot signal it. Its
// fields and messages are written in base64, as the shell line that stands
// for this helper writes them.
inline constexpr const char* programName = "vantrel-open-files";
inline constexpr const char* actionId = "local.vantrel.utility.scan-open-files";
inline constexpr double lsofTimeoutSeconds = 90;

// Exit statuses besides 0 (the scan ran, whatever lsof found).
inline constexpr int usageError = 64;   // not exactly one argument
inline constexpr int refusedPath = 65;  // not a drive's mount point
inline constexpr int toolFailed = 70;   // lsof could not start

struct Outcome {
    int status = 0;
    std::string output;  // base64
    std::string error;   // a line for the user, on refusal
};

Outcome run(const std::vector<std::string>& arguments, const VolumeSource& volumes, const std::string& lsof,
            double timeoutSeconds = lsofTimeoutSeconds);

std::string base64(std::string_view bytes);

}  // namespace vantrel::ScanHelper
