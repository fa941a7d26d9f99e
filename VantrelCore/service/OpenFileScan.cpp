#include "service/OpenFileScan.h"

#include "commands/CommandRunner.h"
#include "commands/ScriptQuoting.h"
#include "ports/AdministratorShell.h"
#include "ports/OpenFileTools.h"
#include "text/Utf8.h"
#include "text/VantrelError.h"

namespace vantrel {

std::vector<CommandResult> OpenFileTools::listOpenFiles(const std::vector<std::string>& mountPaths,
                                                        double timeoutSeconds) const {
    std::vector<CommandResult> answers;
    for (const auto& path : mountPaths) answers.push_back(listOpenFiles(path, timeoutSeconds));
    return answers;
}

namespace Base64 {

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

}  // namespace Base64

namespace OpenFileScan {

VolumeScan fromResult(CommandResult r) {
    VolumeScan scan;
    scan.output = std::move(r.output);  // also what came before a time-out
    if (r.timedOut)
        scan.remark = "diagnosis.timedOut";
    else if (r.status >= 2)
        scan.remark = "diagnosis.inaccessibleFiles";
    return scan;
}

VolumeScan plain(const SystemPorts& ports, const std::string& mountPath) {
    return fromResult(ports.openFiles.listOpenFiles(mountPath, plainTimeoutSeconds));
}

std::vector<VolumeScan> plain(const SystemPorts& ports, const std::vector<std::string>& mountPaths) {
    std::vector<VolumeScan> scans;
    for (auto& answer : ports.openFiles.listOpenFiles(mountPaths, plainTimeoutSeconds))
        scans.push_back(fromResult(std::move(answer)));
    return scans;
}

std::string administratorScript(const SystemPorts& ports, const std::string& mountPath) {
    return ScriptQuoting::shell(ports.openFiles.lsofExecutable()) + " -n -P -F0pcufatns +f -- " +
           ScriptQuoting::shell(mountPath) + " 2>&1 | " + ScriptQuoting::shell(ports.openFiles.base64Executable());
}

VolumeScan asAdministrator(const SystemPorts& ports, const std::string& mountPath) {
    CommandResult r = ports.administrator.scanOpenFiles(mountPath, administratorScript(ports, mountPath));
    auto decoded = Base64::decodeIgnoringUnknown(r.output);
    if (!decoded) throw VantrelError::key("diagnosis.unreadable");
    VolumeScan scan;
    // A message of lsof itself, at the start or on a line of its own.
    const std::string text = Utf8::decodeLossy(*decoded);
    if (text.rfind("lsof:", 0) == 0 || text.find("\nlsof:") != std::string::npos)
        scan.remark = "diagnosis.limitedWithAuthorization";
    scan.output = std::move(*decoded);
    return scan;
}

}  // namespace OpenFileScan
}  // namespace vantrel
