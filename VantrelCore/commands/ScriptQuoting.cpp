#include "commands/ScriptQuoting.h"

namespace vantrel::ScriptQuoting {

std::string appleScript(std::string_view text) {
    // One pass gives the same result as the four replacements in order
    // (backslash first), since no replacement creates input for another.
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default: out += c; break;
        }
    }
    out += '"';
    return out;
}

std::string shell(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

}  // namespace vantrel::ScriptQuoting
