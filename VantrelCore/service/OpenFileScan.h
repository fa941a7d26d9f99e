#pragma once
#include "commands/CommandResult.h"
#include "ports/OpenFileTools.h"
#include "ports/SystemPorts.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// What one scan adds to a diagnosis: lsof's fields and what else it found
// out (localisation keys and uses of the drive).
struct VolumeScan {
    std::string output;
    std::optional<std::string> remark;
    std::vector<DriveUse> uses;
    bool otherProcessesUnseen = false;
    // Every holder of the whole drive, not only of the volume asked about.
    bool coversDrive = false;
    size_t parts = 1;  // how many answers `output` joins
};

namespace OpenFileScan {

constexpr double plainTimeoutSeconds = 15;

// A search as the user: its fields, its time-out or error status as a
// remark (not an error), and what else uses the drive.
VolumeScan fromHolders(DriveHolders holders);

// With administrator rights, through the platform's prompt. The answer is
// either the platform's scan helper's (the whole drive searched as the
// user's search does, with root's rights: `coversDrive`) or, where there is
// none, lsof's fields for the one volume in base64. Throws the prompt's
// errors, or "diagnosis.unreadable".
VolumeScan asAdministrator(const SystemPorts& ports, const std::string& mountPath);

// The administrator command line for one volume.
std::string administratorScript(const SystemPorts& ports, const std::string& mountPath);

// The scan helper's answer: a first line that says what it is, then
//   status complete|incomplete|timed-out
//   unseen                      (other processes exist that it cannot list)
//   use KEY ARGUMENT...         (each argument in base64)
//   fields BASE64               (lsof's fields)
// one per line. `encodeHelperAnswer` writes it; `decodeHelperAnswer` reads
// it, nothing when the text is not such an answer or is damaged.
inline constexpr const char* helperAnswerHeading = "vantrel-holders 1\n";
std::string encodeHelperAnswer(const DriveHolders& holders);
std::optional<DriveHolders> decodeHelperAnswer(std::string_view text);

}  // namespace OpenFileScan

namespace Base64 {
// Decodes, skipping every character outside the alphabet; nothing when what
// is left is not base64.
std::optional<std::string> decodeIgnoringUnknown(std::string_view text);
// Encodes, without line breaks.
std::string encode(std::string_view bytes);
}  // namespace Base64

}  // namespace vantrel
