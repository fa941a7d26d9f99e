/*
 * Brings up, as root, a private storage stack for the desktop tests and tears it down again. The
 * constructor runs start(), which checks what is needed and makes a folder under /run named after
 * the test's pid and a system user. It then copies the built program there, writes the polkit
 * action and rule files, and launches udevd (only when none answers), a dbus-daemon on its own
 * socket, polkitd and udisksd, in that order. Each daemon goes through launch() and a readiness
 * wait. A failed check or an exception sets unavailable_ and ends the setup where it is. The
 * destructor undoes whatever the recorded fields and daemons_ say was made, stopping the daemons
 * in reverse start order.
 */
#include "DesktopServices.h"

#include "commands/CommandRunner.h"

#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace vantrel::testing {
namespace {

constexpr const char* udevd = "/lib/systemd/systemd-udevd";
constexpr const char* udevadm = "/bin/udevadm";
constexpr const char* dbusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* polkitd = "/usr/lib/polkit-1/polkitd";
constexpr const char* udisksd = "/usr/libexec/udisks2/udisksd";
constexpr const char* testUserComment = "Vantrel desktop test";

using Clock = std::chrono::steady_clock;

// Checks `ready` until it holds or `seconds` have passed; daemons take a
// moment to come up.
template <typename Condition>
bool waitUntil(double seconds, Condition ready) {
    // The double is turned into the steady clock's own duration, so fractional limits such as 0.5
    // s work.
    const auto giveUp =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // A condition that already holds returns true without sleeping. Polling every 20 ms makes a 15
    // s limit about 750 checks, and false comes only once the deadline has passed with the
    // condition still unmet.
    while (!ready()) {
        if (Clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool udevAnswers() {
    try {
        // Two seconds for udev to answer the ping and five for the whole command. A timeout, a
        // nonzero status or a throw from the runner all count as "not answering".
        CommandResult r = CommandRunner::run(udevadm, {"control", "--ping", "--timeout=2"}, 5);
        return r.status == 0 && !r.timedOut;
    } catch (const std::exception&) {
        return false;
    }
}

// A process of this name runs, owned by anyone.
bool processRuns(const std::string& command) {
    std::error_code ec;
    // Entries that are not processes have no readable comm, so getline fails for them and they are
    // skipped. The error_code keeps an unreadable /proc from throwing and yields false.
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == command) return true;
    }
    return false;
}

// The processes whose real user is `uid`.
std::vector<pid_t> processesOf(uid_t uid) {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only all-digit entries are processes; names such as "self" or "sys" are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            // The "Uid:" line holds the real, effective, saved and file-system ids in that order,
            // so the first number read is the real one. The loop stops after this line whether or
            // not it matched.
            if (line.rfind("Uid:", 0) != 0) continue;
            std::istringstream fields(line.substr(4));
            unsigned long real = 0;
            if (fields >> real && real == uid) pids.push_back(static_cast<pid_t>(std::stol(name)));
            break;
        }
    }
    return pids;
}

// The system bus's policy, on a socket of its own, with the services'
// own rules (udisks, polkit) read from where the packages put them.
std::string busConfiguration(const std::string& socket) {
    // By default no one may own a name or send method calls except to the bus itself. Replies to
    // calls that were made and signals are allowed, and only root may own PolicyKit1. The
    // packages' own files in the two included folders grant the services their names and calls.
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <auth>EXTERNAL</auth>
  <listen>unix:path=)" +
           socket + R"(</listen>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
  </policy>
  <policy user="root">
    <allow own="org.freedesktop.PolicyKit1"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
  <includedir>/etc/dbus-1/system.d</includedir>
</busconfig>
)";
}

std::string ruleFor(const std::string& user) {
    // Grants every action whose id begins with "org.freedesktop.udisks2." to this one user,
    // without asking. The caller's extraRules_ are appended after this text in the same file.
    return "// Written by Vantrel's desktop tests and removed when they end.\n"
           "polkit.addRule(function(action, subject) {\n"
           "    if (action.id.indexOf(\"org.freedesktop.udisks2.\") == 0 && subject.user == \"" +
           user +
           "\")\n"
           "        return polkit.Result.YES;\n"
           "});\n";
}

// The pointers point into `strings`, which must outlive the result and not be resized. The
// trailing nullptr is the terminator that execve needs.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

DesktopServices::DesktopServices(std::string extraRules, std::optional<Action> action)
    : extraRules_(std::move(extraRules)), action_(std::move(action)) {
    try {
        // Filesystem and runtime errors thrown part-way through setup become the unavailable_
        // text. What was already made stays recorded, so the destructor still removes it.
        start();
    } catch (const std::exception& e) {
        unavailable_ = std::string("the desktop services could not be set up: ") + e.what();
    }
}

void DesktopServices::start() {
    if (::geteuid() != 0) {
        unavailable_ = "the desktop services need root (to start udev, a system bus, polkit and udisks)";
        return;
    }
    for (const char* program : {udevd, udevadm, dbusDaemon, polkitd, udisksd, "/usr/bin/udisksctl", "/usr/bin/setpriv",
                                "/usr/sbin/useradd", "/usr/sbin/userdel", "/usr/bin/env"}) {
        if (::access(program, X_OK) != 0) {
            unavailable_ = std::string(program) + " is missing (scripts/install-deps.sh installs it)";
            return;
        }
    }
    if (!fs::exists("/dev/loop-control")) {
        unavailable_ = "this machine has no loop devices";
        return;
    }
    // A udisksd of any owner, including the host's own, blocks the setup.
    if (processRuns("udisksd")) {
        unavailable_ = "a udisks daemon already runs here; a second one would share its state in /run/udisks2";
        return;
    }

    // Folder names carry the pid, so two test processes on one machine do not collide. Others get
    // read and execute access so the unprivileged user can reach bin/ and the bus socket.
    folder_ = "/run/vantrel-desktop-" + std::to_string(::getpid());
    fs::create_directories(folder_);
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    const std::string socket = folder_ + "/system_bus_socket";
    busAddress_ = "unix:path=" + socket;

    // The user, unless one made by an earlier run that ended too early is still there.
    struct passwd* existing = ::getpwnam(userName_.c_str());
    // The comment field is how a user from an earlier run of these tests is recognised. Any other
    // user of that name is left untouched.
    if (existing && std::string(existing->pw_gecos) != testUserComment) {
        unavailable_ = "a user " + userName_ + " exists that these tests did not make";
        return;
    }
    if (!existing) {
        CommandResult made =
            CommandRunner::run("/usr/sbin/useradd",
                               {"--system", "--user-group", "--no-create-home", "--home-dir", folder_ + "/home",
                                "--shell", "/usr/sbin/nologin", "--comment", testUserComment, userName_},
                               30);
        if (made.status != 0) {
            unavailable_ = "cannot make the test user: " + made.text();
            return;
        }
        existing = ::getpwnam(userName_.c_str());
        if (!existing) {
            unavailable_ = "the test user was made but cannot be found";
            return;
        }
    }
    // Set for a leftover user too, so the destructor deletes it as well.
    madeUser_ = true;
    uid_ = existing->pw_uid;
    gid_ = existing->pw_gid;
    userFolder_ = folder_ + "/home";
    fs::create_directories(userFolder_);
    // Throws, so the constructor's catch reports it.
    if (::chown(userFolder_.c_str(), uid_, gid_) != 0) throw std::runtime_error("cannot give the user a folder");
    fs::permissions(userFolder_, fs::perms::owner_all);

    // The program where the user can reach it, with its tables beside it.
    const fs::path built = fs::read_symlink("/proc/self/exe").parent_path();
    fs::create_directories(folder_ + "/bin");
    fs::copy_file(built / "vantrel", folder_ + "/bin/vantrel", fs::copy_options::overwrite_existing);
    fs::copy(built / "Vantrel_VantrelCore.bundle", folder_ + "/bin/Vantrel_VantrelCore.bundle",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    program_ = folder_ + "/bin/vantrel";
    // The scan helper, and the module the program loads ICU with (none where ICU is linked in).
    for (const char* beside : {"vantrel-open-files", "vantrel-unicode.so"})
        if (fs::exists(built / beside))
            fs::copy_file(built / beside, folder_ + "/bin/" + beside, fs::copy_options::overwrite_existing);

    if (action_) {
        // polkit reads actions only from this folder. A file an earlier run
        // left is removed; any other that defines the action (the installed
        // package's) would be the one polkit took.
        const fs::path actions = "/usr/share/polkit-1/actions";
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(actions, ec)) {
            const std::string name = entry.path().filename().string();
            const std::string prefix = "vantrel-desktop-test-";
            if (name.rfind(prefix, 0) == 0) {
                // For example "vantrel-desktop-test-1234.policy": the prefix is 21 characters, the
                // dot is at 25, so substr(21, 4) gives "1234". A file whose pid no longer has a
                // /proc entry belongs to a run that has ended.
                const std::string pid = name.substr(prefix.size(), name.find('.') - prefix.size());
                if (!pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos &&
                    !fs::exists("/proc/" + pid))
                    fs::remove(entry.path(), ec);
                continue;
            }
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            // Any other file that mentions the id in quotes counts as defining it.
            if (text.str().find("\"" + action_->id + "\"") != std::string::npos) {
                unavailable_ = entry.path().string() + " defines " + action_->id +
                               " already (the installed package?); polkit would take it instead of this build's";
                return;
            }
        }
        std::string policy = action_->policy;
        const std::string marker = "@VANTREL_SCAN_HELPER@";
        // Replaces every occurrence; the replacement path does not contain the marker, so the loop
        // ends.
        for (std::size_t at; (at = policy.find(marker)) != std::string::npos;)
            policy.replace(at, marker.size(), folder_ + "/bin/vantrel-open-files");
        actionFile_ = (actions / ("vantrel-desktop-test-" + std::to_string(::getpid()) + ".policy")).string();
        std::ofstream(actionFile_) << policy;
        fs::permissions(actionFile_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                         fs::perms::others_read);
    }

    // The rule is in place before polkit reads its rules.
    rule_ = "/etc/polkit-1/rules.d/49-vantrel-desktop-test-" + std::to_string(::getpid()) + ".rules";
    // The test's extra rules follow the udisks grant in the same file, so both are in force when
    // polkit starts.
    std::ofstream(rule_) << ruleFor(userName_) << extraRules_;
    fs::permissions(rule_,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    if (!udevAnswers()) {
        // Recorded before udevd starts, so the destructor removes /run/udev only if this run
        // created it.
        madeUdevFolder_ = !fs::exists("/run/udev");
        launch("udevd", {udevd});
        if (!waitUntil(15, udevAnswers)) {
            unavailable_ = "udevd did not come up: " + logOf("udevd");
            return;
        }
    }

    std::ofstream(folder_ + "/bus.conf") << busConfiguration(socket);
    launch("dbus-daemon",
           {dbusDaemon, "--config-file=" + folder_ + "/bus.conf", "--nofork", "--nopidfile", "--nosyslog"});
    // The socket appearing is taken as the bus being ready.
    if (!waitUntil(15, [&] { return fs::exists(socket); })) {
        unavailable_ = "the system bus did not come up: " + logOf("dbus-daemon");
        return;
    }
    launch("polkitd", {polkitd, "--no-debug"});
    // waitForName sets unavailable_ itself on failure. polkitd must own its name before udisksd
    // starts.
    if (!waitForName("org.freedesktop.PolicyKit1", "polkitd")) return;
    // Both are checked before udisksd can create them, so only folders this run brought into being
    // are removed later.
    madeUdisksFolder_ = !fs::exists("/run/udisks2");
    madeMediaFolder_ = !fs::exists(mediaFolder());
    launch("udisksd", {udisksd});
    if (!waitForName("org.freedesktop.UDisks2", "udisksd")) return;
}

pid_t DesktopServices::launch(const std::string& name, const std::vector<std::string>& argv) {
    std::vector<std::string> arguments = argv;
    // The daemons get a fixed, minimal environment that points them at the private bus.
    std::vector<std::string> environment{"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C",
                                         "DBUS_SYSTEM_BUS_ADDRESS=" + busAddress_};
    std::vector<char*> args = pointers(arguments);
    std::vector<char*> env = pointers(environment);
    const std::string log = folder_ + "/" + name + ".log";
    // If the log cannot be opened, the child keeps the test's own stdout and stderr. O_CLOEXEC
    // closes the original descriptor at exec, while the dup2 copies on 1 and 2 stay open.
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Should the test process die without cleaning up, so does the daemon.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal will ever come, so the child
        // gives up. The same 127 is used when execve fails.
        if (::getppid() != parent) ::_exit(127);
        ::setpgid(0, 0);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, 0);
        if (logFd >= 0) {
            ::dup2(logFd, 1);
            ::dup2(logFd, 2);
        }
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    // The parent's copy of the log descriptor is not needed once the child holds its own.
    if (logFd >= 0) ::close(logFd);
    if (pid < 0) throw std::runtime_error("cannot start " + name);
    // Recorded so that stop() and the destructor can end it; waitForName relies on it being the
    // last entry.
    daemons_.push_back(Daemon{name, pid});
    return pid;
}

bool DesktopServices::waitForName(const std::string& name, const std::string& daemon) {
    // Precondition: called straight after launching `daemon`, so the last entry is its pid.
    const pid_t pid = daemons_.back().pid;
    bool died = false;
    auto owned = [&] {
        // A daemon that exited ends the wait at once instead of polling for the full 30 s; it is
        // reaped here.
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            died = true;
            return true;
        }
        sd_bus* bus = nullptr;
        // Each poll uses a fresh connection. Until the bus answers, hasOwner stays 0 and the poll
        // counts as "not yet".
        if (sd_bus_new(&bus) < 0) return false;
        int hasOwner = 0;
        if (sd_bus_set_address(bus, busAddress_.c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 &&
            sd_bus_start(bus) >= 0) {
            sd_bus_message* reply = nullptr;
            if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "NameHasOwner", nullptr, &reply, "s", name.c_str()) >= 0)
                sd_bus_message_read(reply, "b", &hasOwner);
            sd_bus_message_unref(reply);
        }
        sd_bus_flush_close_unref(bus);
        return hasOwner != 0;
    };
    if (!waitUntil(30, owned) || died) {
        // Its pid is marked -1 so stop() skips it; a reaped pid could already belong to another
        // process.
        if (died) daemons_.back().pid = -1;  // already reaped
        unavailable_ = daemon + " did not come up on the bus: " + logOf(daemon);
        return false;
    }
    return true;
}

std::string DesktopServices::logOf(const std::string& daemon) const {
    std::ifstream in(folder_ + "/" + daemon + ".log");
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    // Gives a readable placeholder when the log is missing or empty.
    return s.empty() ? "(it said nothing)" : s;
}

void DesktopServices::stop(Daemon& daemon) {
    // Skips daemons marked -1 after they ended or were reaped. kill with -1 or 0 would signal far
    // more than one process.
    if (daemon.pid <= 0) return;
    ::kill(daemon.pid, SIGTERM);
    // Ten seconds of polling to reap it after SIGTERM, then SIGKILL and a blocking wait.
    const bool ended = waitUntil(10, [&] { return ::waitpid(daemon.pid, nullptr, WNOHANG) == daemon.pid; });
    if (!ended) {
        ::kill(daemon.pid, SIGKILL);
        ::waitpid(daemon.pid, nullptr, 0);
    }
    daemon.pid = -1;
}

std::vector<std::string> DesktopServices::asUser(const std::string& executable,
                                                 const std::vector<std::string>& arguments) const {
    // env -i empties the environment before setting only these variables. setpriv then sets the
    // real and effective uid and gid, and --init-groups sets the supplementary groups from the
    // user's entry.
    std::vector<std::string> line{"/usr/bin/env",
                                  "-i",
                                  "PATH=/usr/bin:/bin",
                                  "LC_ALL=C",
                                  "LANG=C",
                                  "HOME=" + userFolder_,
                                  "DBUS_SYSTEM_BUS_ADDRESS=" + busAddress_,
                                  "/usr/bin/setpriv",
                                  "--reuid=" + std::to_string(uid_),
                                  "--regid=" + std::to_string(gid_),
                                  "--init-groups",
                                  "--",
                                  executable};
    line.insert(line.end(), arguments.begin(), arguments.end());
    return line;
}

CommandResult DesktopServices::runAsUser(const std::string& executable, const std::vector<std::string>& arguments,
                                         double timeoutSeconds) const {
    // The first element is env, the program to run; the rest become its arguments.
    std::vector<std::string> line = asUser(executable, arguments);
    const std::string program = line.front();
    line.erase(line.begin());
    return CommandRunner::run(program, line, timeoutSeconds);
}

DesktopServices::~DesktopServices() {
    // Reverse start order: udisksd, then polkitd, then the bus, then udevd, so no daemon loses
    // what it depends on while still running.
    for (auto it = daemons_.rbegin(); it != daemons_.rend(); ++it) stop(*it);
    std::error_code ec;
    if (!rule_.empty()) fs::remove(rule_, ec);
    if (!actionFile_.empty()) fs::remove(actionFile_, ec);
    // udev's socket and database would outlive the daemon and tell others it runs.
    const bool startedUdev = !daemons_.empty() && daemons_.front().name == "udevd";
    if (startedUdev && madeUdevFolder_) fs::remove_all("/run/udev", ec);
    if (madeUdisksFolder_) fs::remove_all("/run/udisks2", ec);
    if (madeMediaFolder_) fs::remove(mediaFolder(), ec);  // only when empty
    if (madeUser_) {
        // Anything the tests left running as the user would keep it from going.
        for (pid_t pid : processesOf(uid_)) ::kill(pid, SIGKILL);
        // Up to 5 s for the killed processes to disappear. Reaping our own children matters,
        // because unreaped ones stay in /proc with the user's uid.
        waitUntil(5, [&] {
            const auto left = processesOf(uid_);
            for (pid_t pid : left) ::waitpid(pid, nullptr, WNOHANG);  // a child of ours is reaped here
            return left.empty();
        });
        // Runs after the user's processes are gone; its result is ignored.
        CommandRunner::run("/usr/sbin/userdel", {userName_}, 30);
    }
    // Last, because the logs, the bus socket and the user's home all live inside the folder.
    if (!folder_.empty()) fs::remove_all(folder_, ec);
}

}  // namespace vantrel::testing
