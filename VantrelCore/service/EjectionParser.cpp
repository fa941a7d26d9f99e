#include "service/EjectionParser.h"

#include <unicode/regex.h>

#include <charconv>
#include <memory>

namespace vantrel::EjectionParser {
namespace {

// Compiled once; a pattern is safe to share, each search makes its own matcher.
const icu::RegexPattern* pattern() {
    static const std::unique_ptr<icu::RegexPattern> compiled = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError error;
        std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8("dissented by PID\\s+(\\d+)\\s+\\(([^\\r\\n]+)\\)"), 0, error, status));
        return U_SUCCESS(status) ? std::move(p) : nullptr;
    }();
    return compiled.get();
}

std::optional<std::int32_t> pidNumber(const std::string& digits) {
    std::int32_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

EjectionFailure failure(const std::string& text) {
    EjectionFailure result;
    result.rawMessage = text;
    const icu::RegexPattern* p = pattern();
    if (!p) return result;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(p->matcher(input, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return result;
    std::string pid, executable;
    matcher->group(1, status).toUTF8String(pid);
    matcher->group(2, status).toUTF8String(executable);
    if (U_FAILURE(status)) return result;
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
