/*
 * Starts a dbus-daemon with a session configuration in a fresh temporary folder and reads the bus
 * address it writes to descriptor 3. Each process started or run here gets that address as
 * DBUS_SESSION_BUS_ADDRESS. When a setup step fails, `why` holds the reason and the address stays
 * empty. Destruction ends the started processes in reverse order, then the daemon, then removes
 * the folder.
 */
#include "PrivateBus.h"
#include "Within.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace vantrel::testing {
namespace {

// The name is the text before the first '='. Variables named in `variables` are left out and
// appended with their new values, so an inherited DBUS_SESSION_BUS_ADDRESS is replaced, not
// duplicated.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& variables) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        if (!variables.count(name)) entries.push_back(text);
    }
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    return entries;
}

// The program is looked up on PATH. Standard output goes to `output`, or to /dev/null when it is
// negative, and standard error always goes to /dev/null. When `passed` is given it becomes
// descriptor 3. Gives -1 when spawning fails.
pid_t spawnWith(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int output,
                int passed = -1) {
    std::vector<char*> args, env;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (passed >= 0) posix_spawn_file_actions_adddup2(&actions, passed, 3);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Sends SIGTERM, then checks up to 250 times at 20 ms intervals, about five seconds, before
// SIGKILL and a blocking wait. Either way the child is reaped.
void end(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 250; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

PrivateBus::PrivateBus(const std::vector<std::string>& activatable) {
    char pattern[] = "/tmp/vantrel-bus-XXXXXX";
    if (!mkdtemp(pattern)) {
        why = "no temporary folder for a bus";
        return;
    }
    root = pattern;
    if (access("/usr/bin/dbus-daemon", X_OK) != 0) {
        why = "dbus-daemon is not installed";
        return;
    }
    fs::create_directory(root + "/services");
    // A service file that is missing or cannot be copied is skipped silently.
    for (const auto& service : activatable) {
        std::error_code ignored;
        fs::copy_file("/usr/share/dbus-1/services/" + service, root + "/services/" + service, ignored);
    }
    {
        std::ofstream config(root + "/bus.conf");
        config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig><type>session</type><listen>unix:dir="
               << root << "</listen><servicedir>" << root
               << "/services</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    }
    // Both ends are close-on-exec. The write end reaches the daemon only as descriptor 3 through
    // dup2, and the duplicate does not carry that flag.
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        why = "no pipe for dbus-daemon";
        return;
    }
    daemon = spawnWith({"/usr/bin/dbus-daemon", "--nofork", "--config-file=" + root + "/bus.conf", "--print-address=3"},
                       environmentWith({}), -1, ready[1]);
    // With our copy of the write end closed, read sees end of file if the daemon exits early,
    // instead of waiting out the poll.
    close(ready[1]);
    std::string line;
    pollfd wait{ready[0], POLLIN, 0};
    char byte = 0;
    while (daemon > 0 && poll(&wait, 1, static_cast<int>(testing::serviceStartSeconds * 1000)) == 1 && read(ready[0], &byte, 1) == 1 && byte != '\n') line += byte;
    close(ready[0]);
    if (line.empty()) {
        why = "dbus-daemon did not start";
        return;
    }
    busAddress = line;
}

PrivateBus::~PrivateBus() {
    // Processes end in the reverse of their start order.
    for (auto it = started.rbegin(); it != started.rend(); ++it) end(*it);
    end(daemon);
    std::error_code ignored;
    // The folder is empty when mkdtemp failed, and nothing is removed then.
    if (!root.empty()) fs::remove_all(root, ignored);
}

pid_t PrivateBus::start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& variables) {
    auto all = variables;
    // This overrides any address the caller put in `variables`.
    all["DBUS_SESSION_BUS_ADDRESS"] = busAddress;
    const pid_t pid = spawnWith(argv, environmentWith(all), -1);
    if (pid > 0) started.push_back(pid);
    return pid;
}

std::string PrivateBus::run(const std::vector<std::string>& argv, int* status) {
    int output[2];
    // When the pipe cannot be made, `status` is left untouched.
    if (pipe2(output, O_CLOEXEC) != 0) return {};
    const pid_t pid = spawnWith(argv, environmentWith({{"DBUS_SESSION_BUS_ADDRESS", busAddress}}), output[1]);
    close(output[1]);
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    pollfd wait{output[0], POLLIN, 0};
    // Collects output until end of file, a read error, or serviceStartSeconds without data. The
    // wait below then blocks if the tool is still running.
    while (pid > 0 && poll(&wait, 1, static_cast<int>(testing::serviceStartSeconds * 1000)) == 1 && (got = read(output[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    close(output[0]);
    int result = -1;
    if (pid > 0) waitpid(pid, &result, 0);
    // A tool that was killed by a signal, or never started, reports -1.
    if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return text;
}

}  // namespace vantrel::testing
