#include "Launcher.h"

#include "catalog/DiskCatalog.h"
#include "json/JsonPrinter.h"
#include "platform/linux/LinuxPorts.h"
#include "text/L10n.h"

#include <exception>

namespace vantrel::Launcher {
namespace {

constexpr const char* loginFlags[] = {"--login-status", "--enable-login", "--refresh-login"};

int errorExit(const std::exception& error, std::FILE* err) {
    std::fprintf(err, "%s\n", error.what());
    return 1;
}

// Modes that this build does not have yet say so and fail; they never pretend.
int unavailable(const std::string& what, std::FILE* err) {
    std::fprintf(err, "%s\n", L10n::text("app.modeUnavailable", {what}).c_str());
    return 1;
}

int listMode(const SystemPorts& ports, std::FILE* out) {
    std::vector<Drive> drives = DiskCatalog::list(ports);
    printJSON(drives, out);
    return 0;
}

}  // namespace

Mode modeFor(const std::vector<std::string>& arguments) {
    const std::string first = arguments.empty() ? std::string() : arguments.front();
    for (const char* flag : loginFlags)
        if (first == flag) return Mode::login;
    if (!arguments.empty() && first == "--list") return Mode::list;
    if (arguments.size() == 2 && first == "--diagnose") return Mode::diagnose;
    if (arguments.size() == 2 && first == "--eject") return Mode::eject;
    return Mode::application;
}

int run(const std::vector<std::string>& arguments, const SystemPorts& ports, std::FILE* out, std::FILE* err) {
    try {
        switch (modeFor(arguments)) {
            case Mode::list: return listMode(ports, out);
            case Mode::login: return unavailable(arguments.front(), err);
            case Mode::diagnose: return unavailable("--diagnose", err);
            case Mode::eject: return unavailable("--eject", err);
            case Mode::application: return unavailable(L10n::appName(), err);
        }
    } catch (const std::exception& error) {
        return errorExit(error, err);
    }
    return 1;
}

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return run(arguments, linuxPorts());
}

}  // namespace vantrel::Launcher
