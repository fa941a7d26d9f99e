#pragma once
// What the program reads from and asks of an X11 desktop: the top-level
// windows a process owns (`_NET_WM_PID`), activating one through the window
// manager (`_NET_ACTIVE_WINDOW`), and the foreground colour an XEmbed tray
// publishes for its icons (`_NET_SYSTEM_TRAY_COLORS`). A connection of its
// own, so it works whatever Qt runs on. Every property is written by some
// other client and read as untrusted: a wrong type, format or length counts
// as no value.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace vantrel::x11 {

// A colour as X11 properties give it: 16 bits a channel.
using Rgb16 = std::array<std::uint16_t, 3>;

// The "normal" colour of a `_NET_SYSTEM_TRAY_COLORS` value (twelve
// cardinals: normal, error, warning, success); none for a shorter value or
// one with a channel beyond 16 bits.
std::optional<Rgb16> trayForeground(std::span<const std::uint32_t> values);

class Desktop {
public:
    // Connects to `display` (the DISPLAY variable when empty); null without one.
    static std::unique_ptr<Desktop> open(const std::string& display = {});
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // The top-level windows whose `_NET_WM_PID` is `pid`: from the window
    // manager's client list, or, without a window manager, the mapped
    // children of the root window. In the window manager's order.
    std::vector<std::uint32_t> windowsOf(pid_t pid);
    // Asks the window manager to raise and focus `window`, as a pager or
    // task bar would on the user's request; false when the request could not be sent.
    bool activate(std::uint32_t window);
    // The foreground the tray of the default screen publishes; none without
    // a tray or when it publishes none.
    std::optional<Rgb16> trayForeground();

private:
    explicit Desktop(xcb_connection_t* connection, int screen);
    std::uint32_t atom(const char* name);
    std::optional<std::vector<std::uint32_t>> cardinals(std::uint32_t window, std::uint32_t property,
                                                        std::uint32_t type);
    std::uint32_t root() const { return root_; }

    xcb_connection_t* connection_;
    int screen_;
    std::uint32_t root_ = 0;
};

}  // namespace vantrel::x11
