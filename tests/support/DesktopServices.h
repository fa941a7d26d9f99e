#pragma once
// The services a desktop user's disks go through, started as root for the
// tests that need them: udev (unless it already runs), a system bus of its
// own, polkit and udisks on that bus, an unprivileged user whom a polkit rule
// allows every udisks action, and a folder that user owns. Everything that
// was started or made is stopped and removed when the object goes away, by
// process id, also after a failure; a crash of the test still ends the
// daemons that keep root (they get SIGTERM when the test process dies).

#include "commands/CommandResult.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vantrel::testing {

class DesktopServices {
public:
    // The unprivileged user the services are set up for.
    static constexpr const char* user = "vantrel-desk";

    // A polkit action of the program's, loaded by the tests' polkit. In
    // `policy`, "@VANTREL_SCAN_HELPER@" stands for the copy of the scan
    // helper beside program().
    struct Action {
        std::string id;
        std::string policy;
    };

    // `extraRules`: more polkit rules (JavaScript), in force from polkit's
    // start; `action`, when given, is in place by then too.
    explicit DesktopServices(std::string extraRules = {}, std::optional<Action> action = std::nullopt);
    ~DesktopServices();
    DesktopServices(const DesktopServices&) = delete;
    DesktopServices& operator=(const DesktopServices&) = delete;

    // Why the services cannot run here, or nothing when they all do.
    const std::optional<std::string>& unavailable() const { return unavailable_; }

    const std::string& busAddress() const { return busAddress_; }
    const std::string& userName() const { return userName_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    // A folder the user owns and may put disk images in.
    const std::string& userFolder() const { return userFolder_; }
    // Where the user's file systems are mounted: /media/USER.
    std::string mediaFolder() const { return "/media/" + userName_; }
    // A copy of the program and its string tables that the user may run,
    // wherever the build is, with the scan helper beside it.
    const std::string& program() const { return program_; }

    // Runs `executable` as the user, with only the bus address, PATH and
    // HOME in its environment.
    CommandResult runAsUser(const std::string& executable, const std::vector<std::string>& arguments,
                            double timeoutSeconds = 60) const;
    // The command line that does so, for a process the test starts itself.
    std::vector<std::string> asUser(const std::string& executable, const std::vector<std::string>& arguments) const;

private:
    struct Daemon {
        std::string name;
        pid_t pid;
    };
    void start();
    // Starts a daemon in the foreground; its output goes to a log in the folder.
    pid_t launch(const std::string& name, const std::vector<std::string>& argv);
    bool waitForName(const std::string& name, const std::string& daemon);
    void stop(Daemon& daemon);
    std::string logOf(const std::string& daemon) const;

    std::optional<std::string> unavailable_;
    std::string folder_;
    std::string busAddress_;
    std::string userName_ = user;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool madeUser_ = false;
    std::string userFolder_;
    std::string program_;
    std::string rule_;
    std::string extraRules_;
    std::optional<Action> action_;
    std::string actionFile_;
    bool madeUdevFolder_ = false;
    bool madeUdisksFolder_ = false;
    bool madeMediaFolder_ = false;
    std::vector<Daemon> daemons_;  // in the order started
};

}  // namespace vantrel::testing
