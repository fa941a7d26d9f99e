/*
 * Parses one AppleScript string literal from the front of the input and turns its backslash
 * escapes back into characters. On success it can also report how many characters it used, closing
 * quote included. No opening quote, a trailing backslash, an unknown escape or a missing closing
 * quote give no result.
 */
#pragma once
// Reads an AppleScript string literal back into its text, as AppleScript does.

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::testing {

inline std::optional<std::string> readAppleScriptString(std::string_view literal, size_t* consumed = nullptr) {
    if (literal.empty() || literal[0] != '"') return std::nullopt;
    std::string out;
    for (size_t i = 1; i < literal.size(); ++i) {
        char c = literal[i];
        if (c == '"') {
            // For the input "a\"b" rest, the text is a"b and 6 characters are used.
            if (consumed) *consumed = i + 1;
            return out;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= literal.size()) return std::nullopt;
        switch (literal[i]) {
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            default: return std::nullopt;  // AppleScript rejects other escapes
        }
    }
    return std::nullopt;
}

}  // namespace vantrel::testing
