// The panel under a real window manager on X11 (openbox on Xvfb, with
// trayer's tray): what the user sees of it, read from the X server: whether
// the panel's window is mapped, whether it holds the focus, where it is.

#include "ScratchSession.h"
#include "Within.h"
#include "commands/CommandRunner.h"
#include "Skips.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace vantrel::testing {
namespace {

std::string run(const std::string& tool, const std::vector<std::string>& arguments) {
    const CommandResult result = CommandRunner::run(tool, arguments, 10);
    return result.status == 0 ? std::string(result.output.begin(), result.output.end()) : std::string();
}

// The panel's window while it is mapped, by its title.
std::optional<unsigned long> shownPanel() {
    std::istringstream ids(run("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "^Vantrel$"}));
    unsigned long id = 0;
    if (ids >> id) return id;
    return std::nullopt;
}

// The window the window manager says has the focus.
std::optional<unsigned long> activeWindow() {
    const std::string line = run("/usr/bin/xprop", {"-root", "_NET_ACTIVE_WINDOW"});
    const auto hex = line.rfind("0x");
    if (hex == std::string::npos) return std::nullopt;
    return std::stoul(line.substr(hex), nullptr, 16);
}

// Its rectangle on screen, as xdotool reports it ("x,y widthxheight").
std::string rectangle(unsigned long id) {
    const std::string text = run("/usr/bin/xdotool", {"getwindowgeometry", std::to_string(id)});
    std::string position, size;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Position:") != std::string::npos) position = line.substr(line.find(':') + 2);
        if (line.find("Geometry:") != std::string::npos) size = line.substr(line.find(':') + 2);
    }
    return position.substr(0, position.find(' ')) + " " + size;
}

// The panel is up and the window manager gave it the focus.
bool openAndFocused() {
    const auto panel = shownPanel();
    return panel && activeWindow() == panel;
}

class Process {
public:
    explicit Process(const std::vector<std::string>& argv) : pid(spawnQuietly(argv)) {}
    ~Process() { endProcess(pid); }
    pid_t pid;
};

TEST(WindowManager, ThePanelTakesTheFocusWhenItOpensAndClosesWhenItLosesIt) {
    for (const char* tool : {"/usr/bin/xdotool", "/usr/bin/xmessage"})
        if (access(tool, X_OK) != 0) VANTREL_SKIP() << tool << " is not installed";
    ScratchSession session;
    VirtualDisplay display(true);
    if (display.unavailable()) VANTREL_SKIP_BECAUSE(*display.unavailable());

    Process app({programPath(), "--preview"});
    ASSERT_GT(app.pid, 0);
    // The automatic opening.
    ASSERT_TRUE(within(serviceStartSeconds, openAndFocused)) << "the automatic opening: shown " << shownPanel().has_value();
    const std::string opened = rectangle(*shownPanel());
    std::fprintf(stderr, "automatic opening: shown, focused, at %s\n", opened.c_str());

    // Escape closes it.
    run("/usr/bin/xdotool", {"key", "Escape"});
    ASSERT_TRUE(within(10, [] { return !shownPanel(); })) << "Escape";

    // Another window the user works in.
    Process other({"/usr/bin/xmessage", "-geometry", "300x100+100+400", "another window"});
    ASSERT_TRUE(within(10, [] { return !run("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "^xmessage$"}).empty(); }));
    run("/usr/bin/xdotool", {"mousemove", "150", "430", "click", "1"});
    const auto otherWindow = std::stoul(run("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "^xmessage$"}));
    ASSERT_TRUE(within(10, [&] { return activeWindow() == otherWindow; }));

    // A second launch opens it over that window, with the focus.
    const CommandResult second = CommandRunner::run(programPath(), {"--preview"}, 30);
    EXPECT_EQ(second.status, 0);
    ASSERT_TRUE(within(serviceStartSeconds, openAndFocused)) << "a second launch: shown " << shownPanel().has_value();
    std::fprintf(stderr, "second launch: shown, focused, at %s\n", rectangle(*shownPanel()).c_str());

    // A click on the other window closes it; it never stays on top without the focus.
    run("/usr/bin/xdotool", {"mousemove", "150", "430", "click", "1"});
    ASSERT_TRUE(within(10, [] { return !shownPanel(); })) << "a click on another window";
    EXPECT_EQ(activeWindow(), otherWindow);

    // The tray icon's window (trayer embeds it): a click opens the panel with the focus.
    const std::string icons = run("/usr/bin/xdotool", {"search", "--onlyvisible", "--pid", std::to_string(app.pid)});
    std::optional<unsigned long> icon;
    std::istringstream ids(icons);
    for (unsigned long id = 0; ids >> id;) {
        const std::string box = rectangle(id);
        if (box.find("x24") != std::string::npos || box.find("x22") != std::string::npos) icon = id;
    }
    if (!icon) {
        std::fprintf(stderr, "the tray icon's window was not found: the click on it is not tried\n");
        return;
    }
    // Apart from the click that closed the panel: one that quick counts as the same click.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    run("/usr/bin/xdotool", {"mousemove", "--window", std::to_string(*icon), "8", "8", "click", "1"});
    ASSERT_TRUE(within(serviceStartSeconds, openAndFocused)) << "a click on the tray icon: shown " << shownPanel().has_value();
    std::fprintf(stderr, "tray click: shown, focused, at %s\n", rectangle(*shownPanel()).c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    run("/usr/bin/xdotool", {"mousemove", "--window", std::to_string(*icon), "8", "8", "click", "1"});
    EXPECT_TRUE(within(10, [] { return !shownPanel(); })) << "a second click on the icon closes it";
}

}  // namespace
}  // namespace vantrel::testing
