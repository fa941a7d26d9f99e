/*
 * Gives a test a private session and, when possible, a virtual display with a tray. ScratchSession
 * saves HOME and the three XDG folder variables, points them into a fresh temporary folder, and
 * restores them and removes the folder when destroyed. VirtualDisplay starts Xvfb, optionally
 * openbox, then trayer; it points DISPLAY and QT_QPA_PLATFORM at that display and records in `why`
 * the first step that fails. Its destructor ends the processes and restores both variables.
 */
#include "ScratchSession.h"

#include "Within.h"
#include "commands/CommandRunner.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace vantrel::testing {
namespace {

// The order here matches `saved`, which both loops index by position, so the count of four must
// stay in step with the array.
const char* const sessionVariables[] = {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// An unset variable is unset again rather than set to an empty value, so the environment ends as
// it began.
void restore(const char* name, const std::optional<std::string>& value) {
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

// Starts `argv` with its output thrown away and, when given, `passed` as its descriptor 3.
pid_t spawn(const std::vector<std::string>& argv, int passed = -1) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's ends are close-on-exec; duplicating one onto descriptor 3 gives the child a copy
    // without that flag, so only this descriptor survives the exec.
    if (passed >= 0) posix_spawn_file_actions_adddup2(&actions, passed, 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // The path is used as given, with no PATH search; a failed start returns -1, which end() then
    // skips.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void end(pid_t pid) {
    // This guard matters: kill with -1 would signal every process the caller may signal.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Waiting reaps the child, so no zombie is left; this blocks until it exits.
    waitpid(pid, nullptr, 0);
}

}  // namespace

ScratchSession::ScratchSession() {
    char pattern[] = "/tmp/vantrel-session-XXXXXX";
    root = mkdtemp(pattern);
    // The old values are saved before any setenv so the destructor can put them back.
    for (int i = 0; i < 4; ++i) saved[i] = variable(sessionVariables[i]);
    for (const char* sub : {"home", "runtime", "config", "data"}) fs::create_directory(root + "/" + sub);
    // The runtime folder is limited to its owner alone, as the XDG runtime folder must be.
    fs::permissions(root + "/runtime", fs::perms::owner_all, fs::perm_options::replace);
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
}

ScratchSession::~ScratchSession() {
    for (int i = 0; i < 4; ++i) restore(sessionVariables[i], saved[i]);
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    fs::remove_all(root, ignored);
}

VirtualDisplay::VirtualDisplay(bool windowManager, const std::vector<std::string>& trayOptions) {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/trayer", "/usr/bin/xwininfo", "/usr/bin/xprop"}) {
        // A missing tool is reported before any process starts.
        if (access(tool, X_OK) != 0) {
            why = std::string(tool) + " is not installed";
            return;
        }
    }
    savedDisplay = variable("DISPLAY");
    savedPlatform = variable("QT_QPA_PLATFORM");
    // The server picks a free display itself and writes its number, once
    // it accepts connections, to the pipe it is given.
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        why = "no pipe for Xvfb";
        return;
    }
    server = spawn({"/usr/bin/Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x800x24"}, ready[1]);
    // The parent's write end is closed so that if Xvfb exits without writing, read sees end of
    // file and the loop stops.
    close(ready[1]);
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    char digit = 0;
    // One byte at a time up to the newline, each wait bounded by serviceStartSeconds; "99\n" gives
    // "99" and DISPLAY ":99".
    while (server > 0 && poll(&wait, 1, static_cast<int>(serviceStartSeconds * 1000)) == 1 && read(ready[0], &digit, 1) == 1 && digit != '\n')
        number += digit;
    close(ready[0]);
    // Empty when the spawn failed, a poll timed out, or the pipe closed first.
    if (number.empty()) {
        why = "Xvfb did not start";
        return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    // Programs started from here show themselves there, whatever this test uses.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (windowManager) {
        if (access("/usr/bin/openbox", X_OK) != 0) {
            why = "/usr/bin/openbox is not installed";
            return;
        }
        manager = spawn({"/usr/bin/openbox", "--sm-disable"});
        // It has taken the screen once it names itself on the root window.
        const bool managing = manager > 0 && within(serviceStartSeconds, [] {
            const auto result = CommandRunner::run("/usr/bin/xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, 5);
            return result.status == 0 && result.text().find("window id") != std::string::npos;
        });
        if (!managing) {
            why = "openbox did not start on :" + number;
            return;
        }
    }
    std::vector<std::string> trayer{"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                    "--height", "24", "--SetDockType", "true", "--transparent", "false"};
    trayer.insert(trayer.end(), trayOptions.begin(), trayOptions.end());
    // trayer shows its panel within a second; now and then, on a busy
    // machine, it never does (it hangs or ends before mapping a window). It
    // is then started again, within the same bound for the whole.
    auto panelShown = [] { return CommandRunner::run("/usr/bin/xwininfo", {"-name", "panel"}, 5).status == 0; };
    const int attempts = 3;
    bool trayShown = false;
    // Each try gets a third of the bound; a tray from an earlier try is ended before the next
    // starts.
    for (int attempt = 0; attempt < attempts && !trayShown; ++attempt) {
        if (tray > 0) end(tray);
        tray = spawn(trayer);
        trayShown = tray > 0 && within(serviceStartSeconds / attempts, panelShown);
    }
    if (!trayShown) why = "trayer did not start on :" + number + " (three tries)";
}

// Clients end before the server they are connected to.
VirtualDisplay::~VirtualDisplay() {
    end(tray);
    end(manager);
    end(server);
    restore("DISPLAY", savedDisplay);
    restore("QT_QPA_PLATFORM", savedPlatform);
}

pid_t spawnQuietly(const std::vector<std::string>& argv) { return spawn(argv); }

void endProcess(pid_t pid) { end(pid); }

// /proc/self/exe resolves to the running test binary, so the path does not depend on the working
// directory.
std::string programPath() { return (fs::read_symlink("/proc/self/exe").parent_path() / "vantrel").string(); }

}  // namespace vantrel::testing
