#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace vantrel {

struct SystemPorts;

// The program's entry: reads the command line once and runs one mode.
namespace Launcher {

enum class Mode { login, list, diagnose, eject, application };

// Which mode a command line (without the program path) selects.
Mode modeFor(const std::vector<std::string>& arguments);

// The name of a login registration state in the login modes' output.
std::string loginStatusName(int state);

// Runs the selected mode and returns the process's exit status.
int run(const std::vector<std::string>& arguments, const SystemPorts& ports, std::FILE* out = stdout,
        std::FILE* err = stderr);

int main(int argc, char** argv);

}  // namespace Launcher
}  // namespace vantrel
