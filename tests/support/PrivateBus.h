#pragma once
// A D-Bus session bus of a test's own (a dbus-daemon in a temporary folder),
// and desktop services started on it, each ended by its process id, also
// when the test fails.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::testing {

class PrivateBus {
public:
    // `activatable`: service files of /usr/share/dbus-1/services the bus may
    // start on demand; none by default, so a call to an absent service fails at once.
    explicit PrivateBus(const std::vector<std::string>& activatable = {});
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::optional<std::string>& unavailable() const { return why; }
    const std::string& address() const { return busAddress; }
    const std::string& folder() const { return root; }

    // Starts `argv` with this bus as its session bus and `variables` added
    // to the environment; ended with the bus. -1 when it could not start.
    pid_t start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& variables = {});
    // Runs a command-line tool with this bus as its session bus.
    std::string run(const std::vector<std::string>& argv, int* status = nullptr);

private:
    std::string root;
    std::string busAddress;
    pid_t daemon = -1;
    std::vector<pid_t> started;
    std::optional<std::string> why;
};

}  // namespace vantrel::testing
