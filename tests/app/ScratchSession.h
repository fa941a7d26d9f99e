#pragma once
// A desktop session of its own for a test: a home, a runtime folder and a
// configuration folder in a temporary place, so the application under test
// neither sees nor touches the user's, and a virtual display with a tray
// when one can be had.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vantrel::testing {

class ScratchSession {
public:
    ScratchSession();
    ~ScratchSession();
    ScratchSession(const ScratchSession&) = delete;
    ScratchSession& operator=(const ScratchSession&) = delete;
    const std::string& folder() const { return root; }

private:
    std::string root;
    std::optional<std::string> saved[4];
};

// Xvfb with trayer on it; DISPLAY points there while it lives, and the Qt
// programs this test starts use it.
class VirtualDisplay {
public:
    // `windowManager`: an openbox session on the display too (a real window
    // manager, which refuses focus it thinks was not asked for).
    // `trayOptions` are added to trayer's (its bar's colour, say).
    explicit VirtualDisplay(bool windowManager = false, const std::vector<std::string>& trayOptions = {});
    explicit VirtualDisplay(const std::vector<std::string>& trayOptions) : VirtualDisplay(false, trayOptions) {}
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    // Why there is no display with a tray, or nothing when there is.
    const std::optional<std::string>& unavailable() const { return why; }

private:
    pid_t server = -1;
    pid_t tray = -1;
    pid_t manager = -1;
    std::optional<std::string> why;
    std::optional<std::string> savedDisplay;
    std::optional<std::string> savedPlatform;
};

// Starts `argv` with its output thrown away; -1 when it cannot.
pid_t spawnQuietly(const std::vector<std::string>& argv);
// Ends a process this test started, by its id, and reaps it.
void endProcess(pid_t pid);

// The program under test, beside the test's own executable.
std::string programPath();

}  // namespace vantrel::testing
