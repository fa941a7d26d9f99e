#pragma once
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

struct SystemPorts;

// The program's entry: reads the command line once and runs one mode.
namespace Launcher {

enum class Mode { login, list, diagnose, eject, watch, help, version, application, mistyped };

// Which mode a command line (without the program path) selects. The list
// and login flags ignore any words after them. --diagnose or --eject
// without exactly one path, --help or --version with anything after them,
// or any argument that no mode takes where it stands, is `mistyped`: nothing
// runs, not even the application. A snapshot flag without its file starts
// the application as no flag would.
Mode modeFor(const std::vector<std::string>& arguments);

// What --eject is asked: the path, and whether to wait while the drive is
// held and for how long (no limit: as long as it takes). `--wait` or
// `--wait=SECONDS` may come before or after the path, once.
struct EjectRequest {
    std::string path;
    bool wait = false;
    std::optional<std::chrono::milliseconds> limit;
};
// Nothing when the line is no well-formed --eject.
std::optional<EjectRequest> ejectRequest(const std::vector<std::string>& arguments);

// The seconds of `--wait=SECONDS`: digits, with a decimal fraction if need
// be, up to a year; nothing for anything else (a sign, an exponent, spaces).
std::optional<std::chrono::milliseconds> waitLimit(std::string_view seconds);

// The one-line usage error of a mistyped command line.
std::string usageError(const std::vector<std::string>& arguments);

// The exit status of a mistyped command line (EX_USAGE).
inline constexpr int usageStatus = 64;

// The name of a login registration state in the login modes' output.
std::string loginStatusName(int state);

// The usage text of --help: every mode and flag, one line each.
std::string usage();

// Runs the selected mode and returns the process's exit status. The
// application mode runs `application`; without one it says it is not
// available here.
int run(const std::vector<std::string>& arguments, const SystemPorts& ports, std::FILE* out = stdout,
        std::FILE* err = stderr, const std::function<int()>& application = {});

// The application module of a program in `programFolder`: beside it in a
// build, in the library folder of its installation (InstallPaths). Nothing when
// neither exists.
std::optional<std::filesystem::path> applicationModule(const std::filesystem::path& programFolder);

// The application mode: hands the launch to a running copy when the
// single-instance rule applies and one runs; otherwise loads the module and
// runs the application with the process's own arguments.
int startApplication(int argc, char** argv, std::FILE* err = stderr);

int main(int argc, char** argv);

}  // namespace Launcher
}  // namespace vantrel
