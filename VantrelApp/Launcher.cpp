#include "Launcher.h"

#include "catalog/DiskCatalog.h"
#include "json/JsonPrinter.h"
#include "platform/linux/LinuxPorts.h"
#include "ports/LoginItems.h"
#include "ports/VolumeSource.h"
#include "service/DiskService.h"
#include "text/L10n.h"

#include <exception>
#include <map>
#include <vector>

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

// What limits a diagnosis, beside its files: an empty list alone cannot
// tell "nothing is open" from "nothing could be seen".
std::vector<std::string> diagnosisRemarks(const SystemPorts& ports, const Drive& drive, const Diagnosis& diagnosis) {
    std::vector<std::string> remarks;
    if (diagnosis.note) remarks.push_back(*diagnosis.note);
    // A volume unmounted during the scan was not scanned; lsof only says
    // that it cannot find the path.
    for (const auto& volume : drive.volumes) {
        if (ports.volumes.deviceNumber(volume.path) != volume.deviceNumber) {
            remarks.push_back(L10n::text("drive.removedOrChanged"));
            break;
        }
    }
    return remarks;
}

int diagnoseMode(const SystemPorts& ports, const std::string& path, std::FILE* out, std::FILE* err) {
    const Drive drive = DiskCatalog::containing(ports, path);
    // No dissenter is known here, and no administrator prompt is ever shown.
    const Diagnosis diagnosis = DiskService::diagnose(ports, drive, std::nullopt, false);
    printJSON(diagnosis.files, out);
    // The files stay the whole of standard output; the remarks go beside them.
    for (const auto& remark : diagnosisRemarks(ports, drive, diagnosis)) std::fprintf(err, "%s\n", remark.c_str());
    return 0;
}

int ejectMode(const SystemPorts& ports, const std::string& path, std::FILE* out) {
    const Drive drive = DiskCatalog::containing(ports, path);
    const EjectionResult result = DiskService::eject(ports, drive);
    if (std::holds_alternative<Ejected>(result)) {
        std::fputs("EJECTED\n", out);
        return 0;
    }
    const Diagnosis& diagnosis = std::get<Blocked>(result).diagnosis;
    if (diagnosis.failure)
        printJSON(*diagnosis.failure, out);
    else
        std::fputs("BLOCKED\n", out);
    return 2;
}

int loginMode(const SystemPorts& ports, const std::string& flag, std::FILE* out) {
    const LoginItems& items = ports.loginItems;
    if (flag == "--enable-login") {
        const int state = items.status();
        if (state == LoginItems::notRegistered || state == LoginItems::notFound) items.registerItem();
    } else if (flag == "--refresh-login") {
        const int state = items.status();
        if (state == LoginItems::enabled || state == LoginItems::requiresApproval) items.unregisterItem();
        items.registerItem();
    }
    const std::map<std::string, std::string> record{{"bundlePath", items.bundlePath()},
                                                    {"status", loginStatusName(items.status())}};
    printJSON(record, out);
    if (flag == "--login-status") return 0;
    return items.status() == LoginItems::enabled ? 0 : 2;
}

}  // namespace

std::string loginStatusName(int state) {
    switch (state) {
        case LoginItems::notRegistered: return "notRegistered";
        case LoginItems::enabled: return "enabled";
        case LoginItems::requiresApproval: return "requiresApproval";
        case LoginItems::notFound: return "notFound";
        default: return "unknown";
    }
}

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
            case Mode::login: return loginMode(ports, arguments.front(), out);
            case Mode::diagnose: return diagnoseMode(ports, arguments[1], out, err);
            case Mode::eject: return ejectMode(ports, arguments[1], out);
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
