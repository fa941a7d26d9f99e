#pragma once
#include "commands/CommandResult.h"
#include "ports/SystemPorts.h"

#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// What one volume's scan adds to a diagnosis: field output and at most one
// remark (a localisation key).
struct VolumeScan {
    std::string output;
    std::optional<std::string> remark;
};

namespace OpenFileScan {

constexpr double plainTimeoutSeconds = 15;

// As the user: lsof on the volume. A time-out or an error status is a remark,
// not an error; a tool that cannot start throws.
VolumeScan plain(const SystemPorts& ports, const std::string& mountPath);

// The same for several volumes at once (one look at every process where the
// platform can), one scan each, in order; the time limit holds for all.
std::vector<VolumeScan> plain(const SystemPorts& ports, const std::vector<std::string>& mountPaths);

// What a plain run gives: its output, and its time-out or error status as a remark.
VolumeScan fromResult(CommandResult result);

// With administrator rights, through the platform's prompt; the output comes
// back base64-encoded. Throws the prompt's errors, or "diagnosis.unreadable".
VolumeScan asAdministrator(const SystemPorts& ports, const std::string& mountPath);

// The administrator command line for one volume.
std::string administratorScript(const SystemPorts& ports, const std::string& mountPath);

}  // namespace OpenFileScan

namespace Base64 {
// Decodes, skipping every character outside the alphabet; nothing when what
// is left is not base64.
std::optional<std::string> decodeIgnoringUnknown(std::string_view text);
}  // namespace Base64

}  // namespace vantrel
