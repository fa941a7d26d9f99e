/*
 * Gathers what holds a drive from command answers and carries it between processes as text.
 * `joined` merges per-volume answers into one `DriveHolders`, and `fromHolders` turns that into a
 * `VolumeScan`. `asAdministrator` runs `administratorScript` through the administrator shell. An
 * answer starting with `helperAnswerHeading` goes through `decodeHelperAnswer` and then
 * `fromHolders`; any other answer is taken as lsof's fields in base64. `encodeHelperAnswer` writes
 * the line format that `decodeHelperAnswer` reads, using `Base64` for every byte string in it.
 */
#include "service/OpenFileScan.h"

#include "commands/CommandRunner.h"
#include "commands/ScriptQuoting.h"
#include "ports/AdministratorShell.h"
#include "ports/OpenFileTools.h"
#include "text/Utf8.h"
#include "text/VantrelError.h"

#include <algorithm>

namespace vantrel {

// The joined status starts at 1 and ends as the highest status of 2 or more among the answers.
// Failing that, it is 0 if any answer was 0, else 1. Statuses {1, 0} give 0, {0, 2} give 2, and
// {1, 1} give 1. No answers give 1, with `parts` at 0.
DriveHolders DriveHolders::joined(std::vector<CommandResult> volumeAnswers) {
    DriveHolders holders;
    holders.parts = volumeAnswers.size();
    CommandResult& all = holders.result;
    all.status = 1;
    bool found = false;
    for (auto& answer : volumeAnswers) {
        if (all.output.empty())
            all.output = std::move(answer.output);
        else
            all.output += answer.output;
        all.error += answer.error;
        all.timedOut = all.timedOut || answer.timedOut;
        found = found || answer.status == 0;
        // Anything that could not be looked into speaks for the whole drive.
        if (answer.status >= 2) all.status = std::max(all.status, answer.status);
    }
    if (all.status == 1 && found) all.status = 0;
    return holders;
}

namespace Base64 {

// Only alphabet characters and '=' are kept, so line breaks or stray text are skipped. What is
// left must be whole groups of four, with padding only at the end. Empty text decodes to an empty
// string. "QQ==" gives the bits 010000 010000 and two pads, so one byte, 0x41.
std::optional<std::string> decodeIgnoringUnknown(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string symbols;
    symbols.reserve(text.size());
    for (char c : text)
        if (value(c) >= 0 || c == '=') symbols += c;
    if (symbols.size() % 4 != 0) return std::nullopt;
    // Padding may only close the text, at most two characters of it.
    const size_t firstPad = symbols.find('=');
    // "A=B=" fails the first test, with three characters from the first pad. "AB=C" fails the
    // second, with a symbol after a pad.
    if (firstPad != std::string::npos &&
        (symbols.size() - firstPad > 2 || symbols.find_first_not_of('=', firstPad) != std::string::npos))
        return std::nullopt;
    std::string out;
    out.reserve(symbols.size() / 4 * 3);
    for (size_t i = 0; i < symbols.size(); i += 4) {
        unsigned bits = 0;
        int pads = 0;
        for (size_t j = 0; j < 4; ++j) {
            char c = symbols[i + j];
            bits <<= 6;
            if (c == '=')
                ++pads;
            else
                bits |= static_cast<unsigned>(value(c));
        }
        out += static_cast<char>((bits >> 16) & 0xFF);
        if (pads < 2) out += static_cast<char>((bits >> 8) & 0xFF);
        if (pads < 1) out += static_cast<char>(bits & 0xFF);
    }
    return out;
}

// Each three bytes become four symbols. A last group of one or two bytes is zero-filled and
// padded, so "A" gives "QQ==".
std::string encode(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        unsigned bits = 0;
        for (size_t j = 0; j < 3; ++j)
            bits = (bits << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
        out += alphabet[(bits >> 18) & 63];
        out += alphabet[(bits >> 12) & 63];
        out += n > 1 ? alphabet[(bits >> 6) & 63] : '=';
        out += n > 2 ? alphabet[bits & 63] : '=';
    }
    return out;
}

}  // namespace Base64

namespace OpenFileScan {

VolumeScan fromHolders(DriveHolders holders) {
    VolumeScan scan;
    CommandResult& r = holders.result;
    scan.output = std::move(r.output);  // also what came before a time-out
    // A time-out takes precedence over an error status as the remark; a status of 0 or 1 leaves
    // none.
    if (r.timedOut)
        scan.remark = "diagnosis.timedOut";
    else if (r.status >= 2)
        scan.remark = "diagnosis.inaccessibleFiles";
    scan.uses = std::move(holders.uses);
    scan.otherProcessesUnseen = holders.otherProcessesUnseen;
    scan.coversDrive = true;
    scan.parts = holders.parts;
    return scan;
}

// Each path is shell-quoted, and "--" keeps a mount path starting with '-' from being read as an
// option. 2>&1 sends lsof's messages into the pipe, so base64 carries them with the NUL-separated
// fields as plain text.
std::string administratorScript(const SystemPorts& ports, const std::string& mountPath) {
    return ScriptQuoting::shell(ports.openFiles.lsofExecutable()) + " -n -P -F0pcufatns +f -- " +
           ScriptQuoting::shell(mountPath) + " 2>&1 | " + ScriptQuoting::shell(ports.openFiles.base64Executable());
}

VolumeScan asAdministrator(const SystemPorts& ports, const std::string& mountPath) {
    CommandResult r = ports.administrator.scanOpenFiles(mountPath, administratorScript(ports, mountPath));
    if (r.output.starts_with(helperAnswerHeading)) {
        std::optional<DriveHolders> holders = decodeHelperAnswer(r.output);
        if (!holders) throw VantrelError::key("diagnosis.unreadable");
        VolumeScan scan = fromHolders(std::move(*holders));
        // Anything out of reach even of root is said as such.
        if (scan.remark == "diagnosis.inaccessibleFiles") scan.remark = "diagnosis.limitedWithAuthorization";
        return scan;
    }
    auto decoded = Base64::decodeIgnoringUnknown(r.output);
    if (!decoded) throw VantrelError::key("diagnosis.unreadable");
    VolumeScan scan;
    // A message of lsof itself, at the start or on a line of its own.
    const std::string text = Utf8::decodeLossy(*decoded);
    // The lossy text is used only for this search; `output` keeps the exact bytes. rfind from
    // position 0 is a prefix test.
    if (text.rfind("lsof:", 0) == 0 || text.find("\nlsof:") != std::string::npos)
        scan.remark = "diagnosis.limitedWithAuthorization";
    scan.output = std::move(*decoded);
    return scan;
}

// Status 1, nothing found, is written as "complete", and `decodeHelperAnswer` restores it from the
// empty fields. The key is written as it is, so a space in it would be misread; base64 arguments
// and fields hold no space or newline.
std::string encodeHelperAnswer(const DriveHolders& holders) {
    std::string out = helperAnswerHeading;
    const CommandResult& r = holders.result;
    out += r.timedOut ? "status timed-out\n" : r.status >= 2 ? "status incomplete\n" : "status complete\n";
    if (holders.otherProcessesUnseen) out += "unseen\n";
    for (const auto& use : holders.uses) {
        out += "use " + use.key;
        for (const auto& argument : use.arguments) out += " " + Base64::encode(argument);
        out += '\n';
    }
    out += "fields " + Base64::encode(r.output) + "\n";
    return out;
}

// Reads one line at a time, each ending in '\n'. Nothing comes back for a missing heading, a last
// line without its newline, an unknown status, a key outside "drive.use.", bad base64, a second
// fields line, or a missing status or fields line.
std::optional<DriveHolders> decodeHelperAnswer(std::string_view text) {
    if (!text.starts_with(helperAnswerHeading)) return std::nullopt;
    text.remove_prefix(std::string_view(helperAnswerHeading).size());
    DriveHolders holders;
    bool status = false, fields = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;  // cut short
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        // `word` is what comes before the first space and `rest` what follows it; a line without a
        // space has an empty `rest`.
        const std::string_view word = line.substr(0, line.find(' '));
        const std::string_view rest = word.size() < line.size() ? line.substr(word.size() + 1) : std::string_view();
        if (word == "status") {
            status = true;
            if (rest == "complete") {
                holders.result.status = 0;
            } else if (rest == "incomplete") {
                holders.result.status = 2;
            } else if (rest == "timed-out") {
                holders.result.timedOut = true;
            } else {
                return std::nullopt;
            }
        } else if (word == "unseen") {
            holders.otherProcessesUnseen = true;
        } else if (word == "use") {
            DriveUse use;
            const size_t space = rest.find(' ');
            use.key = std::string(rest.substr(0, space));
            // Only the keys of uses are shown: nothing else becomes a text.
            if (!use.key.starts_with("drive.use.")) return std::nullopt;
            // An argument after each space: an empty one is written as
            // nothing, after the last space too.
            if (space != std::string_view::npos) {
                // "QQ== " gives the arguments "A" and then "", since the empty text after the
                // trailing space decodes to an empty string.
                for (std::string_view arguments = rest.substr(space + 1);;) {
                    const size_t next = arguments.find(' ');
                    std::optional<std::string> argument = Base64::decodeIgnoringUnknown(arguments.substr(0, next));
                    if (!argument) return std::nullopt;
                    use.arguments.push_back(std::move(*argument));
                    if (next == std::string_view::npos) break;
                    arguments.remove_prefix(next + 1);
                }
            }
            holders.uses.push_back(std::move(use));
        } else if (word == "fields") {
            std::optional<std::string> decoded = Base64::decodeIgnoringUnknown(rest);
            if (!decoded || fields) return std::nullopt;
            holders.result.output = std::move(*decoded);
            fields = true;
        }
        // Any other line is of a later helper: passed over.
    }
    if (!status || !fields) return std::nullopt;
    // Undoes the writer's folding of status 1: a complete answer with no fields found nothing.
    if (holders.result.status == 0 && holders.result.output.empty() && !holders.result.timedOut)
        holders.result.status = 1;
    return holders;
}

}  // namespace OpenFileScan
}  // namespace vantrel
