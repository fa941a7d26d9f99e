#pragma once
#include <string>
#include <string_view>

namespace vantrel::ScriptQuoting {

// The text as an AppleScript string literal.
std::string appleScript(std::string_view text);

// The text as one POSIX shell word: nothing inside is interpreted.
std::string shell(std::string_view text);

}  // namespace vantrel::ScriptQuoting
