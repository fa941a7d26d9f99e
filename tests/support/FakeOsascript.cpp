// Stands in for osascript: understands only `-e "do shell script LITERAL with
// administrator privileges"`. FAKE_OSASCRIPT says what the user does:
// "run" (authorise: the line runs), "cancel" (error -128), anything else fails.
#include "AppleScriptReader.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "-e") {
        std::fprintf(stderr, "usage: osascript -e statement\n");
        return 2;
    }
    const std::string statement = argv[2];
    const std::string prefix = "do shell script ";
    const std::string suffix = " with administrator privileges";
    size_t consumed = 0;
    std::optional<std::string> script;
    if (statement.rfind(prefix, 0) == 0)
        script = vantrel::testing::readAppleScriptString(std::string_view(statement).substr(prefix.size()), &consumed);
    if (!script || statement.substr(prefix.size() + consumed) != suffix) {
        std::fprintf(stderr, "syntax error: %s\n", statement.c_str());
        return 1;
    }
    const char* mode = std::getenv("FAKE_OSASCRIPT");
    const std::string action = mode ? mode : "run";
    if (action == "cancel") {
        std::fprintf(stderr, "0:5: execution error: User canceled. (-128)\n");
        return 1;
    }
    if (action != "run") {
        std::fprintf(stderr, "0:5: execution error: The administrator user name or password was incorrect. (-60007)\n");
        return 1;
    }
    execl("/bin/sh", "sh", "-c", script->c_str(), static_cast<char*>(nullptr));
    return 127;
}
