/*
 * Turns the eject tool's refusal text into an EjectionFailure, keeping the whole text and, where
 * IcuText::dissenter finds a dissenter, its pid and executable; also flattens a path to one line.
 */
#include "service/EjectionParser.h"

#include "text/IcuText.h"

#include <charconv>

namespace vantrel::EjectionParser {
namespace {

std::optional<std::int32_t> pidNumber(const std::string& digits) {
    std::int32_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Rejects partial parses such as "12a" and values outside the int32 range rather than keeping
    // a truncated number.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

EjectionFailure failure(const std::string& text) {
    EjectionFailure result;
    result.rawMessage = text;
    const auto found = IcuText::dissenter(text);
    // No dissenter named: only the raw text is kept.
    if (!found) return result;
    const auto& [pid, executable] = *found;
    result.pid = pidNumber(pid);  // digits of other scripts or out of range: no pid
    result.executable = executable;
    return result;
}

std::string oneLine(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

}  // namespace vantrel::EjectionParser
