#include "Launcher.h"

#include "catalog/DiskCatalog.h"
#include "cli/EjectWait.h"
#include "model/DriveOperations.h"
#include "platform/linux/WatchChannel.h"
#include "watch/WatchMode.h"
#include "json/JsonPrinter.h"
#include "module/ApplicationModule.h"
#include "platform/linux/InstallPaths.h"
#include "platform/linux/LinuxPorts.h"
#include "ports/LoginItems.h"
#include "ports/VolumeSource.h"
#include "service/DiskService.h"
#include "service/WriteProgressWatch.h"
#include "platform/linux/InstanceChannel.h"
#include "startup/StartupOptions.h"
#include "text/L10n.h"
#include "text/Utf8.h"
#include "text/WriteProgressText.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <map>
#include <system_error>
#include <vector>

namespace vantrel::Launcher {
namespace {

// A text as it may be shown on one line of a terminal: control characters
// (C0, DEL, C1) as \xNN and \u00NN, the marks that reorder text as \uNNNN,
// so that a label or an argument can neither move the cursor nor disguise
// what surrounds it.
std::string shown(const std::string& argument) {
    const std::string text = Utf8::decodeLossy(argument);
    std::string out;
    char escaped[8];
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
            continue;
        }
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        const auto third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
        if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {  // U+0080..U+009F
            std::snprintf(escaped, sizeof escaped, "\\u%04x", next);
            out += escaped;
            i += 1;
            continue;
        }
        // U+200E, U+200F, U+202A..U+202E, U+2066..U+2069
        const bool bidi = c == 0xe2 && ((next == 0x80 && (third == 0x8e || third == 0x8f ||
                                                          (third >= 0xaa && third <= 0xae))) ||
                                        (next == 0x81 && third >= 0xa6 && third <= 0xa9));
        if (bidi) {
            const unsigned code = 0x2000u + ((next & 0x3fu) << 6) + (third & 0x3fu);
            std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
            out += escaped;
            i += 2;
            continue;
        }
        out += static_cast<char>(c);
    }
    return out;
}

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
    const Diagnosis diagnosis = DiskService::diagnoseListed(ports, drive);
    printJSON(diagnosis.files, out);
    // The files stay the whole of standard output; the remarks go beside them.
    for (const auto& remark : diagnosisRemarks(ports, drive, diagnosis)) std::fprintf(err, "%s\n", remark.c_str());
    return 0;
}

// While the drive writes what was cached for it, one line on a terminal's
// standard error says how far it got, rewritten in place; anything else
// gets nothing, so a script's log holds only the outcome.
// Those who watch the drives (`vantrel --watch`) hear the same figures.
EjectionResult ejectShowingProgress(const SystemPorts& ports, const Drive& drive, const EjectionEvents& events,
                                    std::FILE* err) {
    const CoreDriveOperations operations(ports, &events);
    const bool terminal = ::isatty(::fileno(err));
    const std::string name = shown(drive.name);
    EjectionResult result;
    {
        const WriteProgressWatch watch(ports.writeCounters, drive.bsdName, [&](const WriteProgress& progress) {
            events.progressing(drive, EjectionProgress{"writing", progress.secondsLeft, std::nullopt, progress});
            if (!terminal) return;
            const std::string line =
                WriteProgressText::headline(progress, name) + " · " + WriteProgressText::detail(progress);
            std::fprintf(err, "\r%s\x1b[K", line.c_str());
            std::fflush(err);
        });
        try {
            result = operations.eject(drive);
        } catch (...) {
            if (terminal && watch.showed()) std::fputs("\r\x1b[K", err);
            throw;
        }
        if (terminal && watch.showed()) {
            // Only now is the drive let go: the line goes, the outcome follows.
            std::fputs("\r\x1b[K", err);
            std::fflush(err);
        }
    }
    return result;
}

int ejectMode(const SystemPorts& ports, const std::string& path, std::FILE* out, std::FILE* err) {
    const Drive drive = DiskCatalog::containing(ports, path);
    const WatchAnnouncer announcer;
    const EjectionResult result = ejectShowingProgress(ports, drive, announcer, err);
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

constexpr const char* usageText =
    "Usage: vantrel [MODE | APPLICATION FLAGS]\n"
    "Lists the external drives, ejects them and finds what holds them.\n"
    "Without a mode it runs as the application: a tray icon that opens the panel.\n"
    "\n"
    "Command-line modes (JSON on standard output; errors on standard error with status 1;\n"
    "a mistyped command line does nothing and ends with status 64; words after --list\n"
    "and the login modes are ignored):\n"
    "  --list                    the external drives and their mounted volumes\n"
    "  --diagnose MOUNT          the files open on the drive mounted at MOUNT and who holds them\n"
    "  --eject MOUNT             ejects that drive: EJECTED (0), or what refused it (2); on a\n"
    "                            terminal, how far the data cached for it got on its way\n"
    "  --eject MOUNT --wait[=SECONDS] as --eject, but while the drive is held tries again\n"
    "                            every 8 seconds, SECONDS at most (0 or more; without them, until\n"
    "                            it is free), with a line on standard error after each refusal\n"
    "  --watch                   one JSON object per line for each change: the drives, then drives\n"
    "                            added and removed, volumes mounted and unmounted, open files,\n"
    "                            ejections; ends on SIGINT, SIGTERM or when its reader goes\n"
    "  --login-status            the autostart entry: its program folder and state\n"
    "  --enable-login            adds the autostart entry when missing, then as --login-status\n"
    "  --refresh-login           writes the autostart entry anew, then as --login-status\n"
    "  --help                    this text\n"
    "  --version                 the program's version\n"
    "\n"
    "Application flags (a running copy opens its panel instead, unless one of the last three is given;\n"
    "without a display the application says so and ends with status 1):\n"
    "  --preview                 shows sample drives instead of the real ones\n"
    "  --ui-preview              as --preview, in an ordinary window with a taskbar entry\n"
    "  --ui-check                two seconds after start, prints one line of JSON on the tray,\n"
    "                            the panel and the drives shown, and ends\n"
    "  --snapshot[-SCENE] FILE   draws one scene of the panel into the PNG file FILE and ends;\n"
    "                            scenes: light, ready, ready-dark, storage-low, storage-volumes,\n"
    "                            files, settings, empty, spotlight, indexing-tracker, writing,\n"
    "                            flushing; without FILE the application starts as it does\n"
    "                            without a flag\n";

// The folder of the running program itself, whatever path started it.
std::optional<std::filesystem::path> programFolder() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) return std::nullopt;
    return self.parent_path();
}

}  // namespace

std::string usage() { return usageText; }

std::optional<std::filesystem::path> applicationModule(const std::filesystem::path& folder) {
    return InstallPaths::privateFile(folder, "vantrel-app.so");
}

int startApplication(int argc, char** argv, std::FILE* err) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const StartupOptions options = StartupOptions::from(arguments);
    // Before anything of the window system is loaded: a second launch costs
    // no more than a command-line mode.
    if (options.singleInstance) {
        std::string problem;
        const auto channel = instance::channelFolder(&problem);
        if (channel && instance::signalRunningCopy(*channel)) return 0;
        // Two copies would then run side by side: the user is told why.
        if (!channel) std::fprintf(err, "vantrel: %s; this copy runs without looking for another one\n", problem.c_str());
    }
    // Without a display Qt would abort; say why instead.
    if (const auto problem = displayProblem(options, [](const char* name) { return std::getenv(name); })) {
        std::fprintf(err, "%s\n", problem->c_str());
        return 1;
    }

    // Only ever the module installed with this program: never one named by
    // the environment or found in the working folder.
    const auto folder = programFolder();
    const auto module = folder ? applicationModule(*folder) : std::nullopt;
    if (!module) {
        if (folder)
            std::fprintf(err, "vantrel: cannot find the application: vantrel-app.so is neither in %s nor in %s\n",
                         folder->c_str(), InstallPaths::privateFolders(*folder).back().c_str());
        else
            std::fprintf(err, "vantrel: cannot find the application: this program's own path is unknown\n");
        return 1;
    }
    void* handle = ::dlopen(module->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(err, "vantrel: cannot load the application: %s\n", ::dlerror());
        return 1;
    }
    // Never unloaded: the application's exit handlers run from its code.
    auto entry = reinterpret_cast<VantrelApplicationEntry>(::dlsym(handle, VANTREL_APPLICATION_ENTRY));
    if (!entry) {
        std::fprintf(err, "vantrel: %s has no application entry: %s\n", module->c_str(), ::dlerror());
        return 1;
    }
    return entry(argc, argv);
}

std::string loginStatusName(int state) {
    switch (state) {
        case LoginItems::notRegistered: return "notRegistered";
        case LoginItems::enabled: return "enabled";
        case LoginItems::requiresApproval: return "requiresApproval";
        case LoginItems::notFound: return "notFound";
        default: return "unknown";
    }
}

namespace {

template <typename List>
bool isOneOf(const List& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The flags of the application, anywhere after a snapshot's file.
constexpr const char* applicationFlags[] = {"--preview", "--ui-preview", "--ui-check"};

bool applicationFlag(const std::string& argument) {
    for (const char* flag : applicationFlags)
        if (argument == flag) return true;
    return false;
}

// What a tool flag given first takes after it: how many operands, and
// whether words beyond them are ignored rather than refused.
struct Arity {
    size_t operands;
    bool ignoresMore;
};

// Nothing for a first argument that is no tool flag.
std::optional<Arity> arityOf(const std::string& first) {
    // Scripts pass the list and login modes further words; they keep working.
    for (const char* flag : loginFlags)
        if (first == flag) return Arity{0, true};
    if (first == "--list") return Arity{0, true};
    if (first == "--help" || first == "--version" || first == "--watch") return Arity{0, false};
    // Exactly one path: with none or two, which drive is meant is a guess.
    if (first == "--diagnose") return Arity{1, false};
    // The path, and --wait beside it if asked.
    if (first == "--eject") return Arity{1, false};
    return std::nullopt;
}

// The first argument that no mode takes where it stands, if any.
std::optional<size_t> strayArgument(const std::vector<std::string>& arguments) {
    size_t from = 0;
    if (!arguments.empty() && isOneOf(snapshotFlags, arguments.front())) from = 2;  // the flag and its file
    for (size_t i = from; i < arguments.size(); ++i)
        if (!applicationFlag(arguments[i])) return i;
    return std::nullopt;
}


}  // namespace

Mode modeFor(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return Mode::application;
    const std::string& first = arguments.front();
    if (first == "--eject") return ejectRequest(arguments) ? Mode::eject : Mode::mistyped;
    if (const auto arity = arityOf(first)) {
        const size_t given = arguments.size() - 1;
        if (given < arity->operands || (given > arity->operands && !arity->ignoresMore)) return Mode::mistyped;
        for (const char* flag : loginFlags)
            if (first == flag) return Mode::login;
        if (first == "--list") return Mode::list;
        if (first == "--diagnose") return Mode::diagnose;
        if (first == "--watch") return Mode::watch;
        if (first == "--help") return Mode::help;
        return Mode::version;
    }
    // A snapshot flag alone is no snapshot: the application starts as it would without it.
    return strayArgument(arguments) ? Mode::mistyped : Mode::application;
}

namespace {

bool isWaitFlag(std::string_view argument) { return argument == "--wait" || argument.starts_with("--wait="); }

}  // namespace

std::optional<std::chrono::milliseconds> waitLimit(std::string_view text) {
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (whole.empty() || !digits(whole) || !digits(fraction)) return std::nullopt;
    if (point != std::string_view::npos && fraction.empty()) return std::nullopt;
    // Leading zeros aside, more than eight digits is beyond a year anyway.
    const std::string_view significant = whole.substr(std::min(whole.find_first_not_of('0'), whole.size()));
    if (significant.size() > 8) return std::nullopt;
    std::int64_t ms = significant.empty() ? 0 : std::stoll(std::string(significant)) * 1000;
    std::int64_t scale = 100;
    for (size_t i = 0; i < fraction.size() && scale > 0; ++i, scale /= 10) ms += (fraction[i] - '0') * scale;
    if (ms > std::int64_t{366} * 24 * 3600 * 1000) return std::nullopt;
    return std::chrono::milliseconds(ms);
}

std::optional<EjectRequest> ejectRequest(const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments.front() != "--eject") return std::nullopt;
    EjectRequest request;
    std::vector<std::string> paths;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!isWaitFlag(argument)) {
            paths.push_back(argument);
            continue;
        }
        if (request.wait) return std::nullopt;  // twice
        request.wait = true;
        if (argument.size() > 6) {
            request.limit = waitLimit(std::string_view(argument).substr(7));
            if (!request.limit) return std::nullopt;
        }
    }
    if (paths.size() != 1) return std::nullopt;
    request.path = paths.front();
    return request;
}

std::string usageError(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return {};
    const std::string& first = arguments.front();
    if (first == "--eject") {
        for (size_t i = 1; i < arguments.size(); ++i)
            if (arguments[i].starts_with("--wait=") && !waitLimit(std::string_view(arguments[i]).substr(7)))
                return L10n::text("app.badWait", {shown(arguments[i].substr(7))});
    }
    auto known = [](const std::string& a) {
        return arityOf(a) || isOneOf(snapshotFlags, a) || applicationFlag(a) || isWaitFlag(a);
    };
    if (const auto arity = arityOf(first)) {
        // One too many: an option nobody knows is named as such.
        if (arguments.size() > arity->operands + 1) {
            const std::string& extra = arguments[arity->operands + 1];
            if (extra.starts_with("-") && !known(extra)) return L10n::text("app.unknownArgument", {shown(extra)});
        }
        return L10n::text("app.wrongArgumentCount", {shown(first)});
    }
    const auto stray = strayArgument(arguments);
    return L10n::text("app.unknownArgument", {shown(stray ? arguments[*stray] : first)});
}

int run(const std::vector<std::string>& arguments, const SystemPorts& ports, std::FILE* out, std::FILE* err,
        const std::function<int()>& application) {
    try {
        switch (modeFor(arguments)) {
            case Mode::list: return listMode(ports, out);
            case Mode::login: return loginMode(ports, arguments.front(), out);
            case Mode::diagnose: return diagnoseMode(ports, arguments[1], out, err);
            case Mode::eject: {
                const EjectRequest request = *ejectRequest(arguments);
                if (!request.wait) return ejectMode(ports, request.path, out, err);
                std::optional<Clock::Duration> limit;
                if (request.limit) limit = *request.limit;
                return EjectWait::run(ports, request.path, limit, out, err);
            }
            case Mode::watch: return WatchMode::run(ports, ::fileno(out), err);
            case Mode::help: std::fputs(usageText, out); return 0;
            case Mode::version: std::fputs("vantrel " VANTREL_VERSION "\n", out); return 0;
            case Mode::application: return application ? application() : unavailable(L10n::appName(), err);
            case Mode::mistyped: std::fprintf(err, "%s\n", usageError(arguments).c_str()); return usageStatus;
        }
    } catch (const std::exception& error) {
        return errorExit(error, err);
    }
    return 1;
}

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return run(arguments, linuxPorts(), stdout, stderr, [&] { return startApplication(argc, argv); });
}

}  // namespace vantrel::Launcher
