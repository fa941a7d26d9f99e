#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// The flags that ask the application for a picture of one scene, in order.
inline constexpr std::array<std::string_view, 12> snapshotFlags{"--snapshot",
                                                                "--snapshot-light",
                                                                "--snapshot-ready",
                                                                "--snapshot-ready-dark",
                                                                "--snapshot-storage-low",
                                                                "--snapshot-storage-volumes",
                                                                "--snapshot-files",
                                                                "--snapshot-settings",
                                                                "--snapshot-empty",
                                                                "--snapshot-spotlight",
                                                                "--snapshot-indexing-tracker",
                                                                "--snapshot-writing"};

// The scenes among them that are drawn in the dark appearance.
inline constexpr std::array<std::string_view, 3> darkSnapshotFlags{"--snapshot", "--snapshot-ready-dark",
                                                                   "--snapshot-storage-low"};

// What the application is started with, read from the command line (the
// arguments without the program path).
struct StartupOptions {
    std::optional<std::string> snapshot;  // where the picture goes
    bool preview = false;
    bool uiCheck = false;
    bool lightSnapshot = true;
    std::string snapshotScene;
    bool regularActivation = false;  // an ordinary window rather than the tray alone
    bool singleInstance = true;      // a running copy takes over this launch

    static StartupOptions from(const std::vector<std::string>& arguments);

    bool operator==(const StartupOptions&) const = default;
};

// Why the application cannot show itself, or nothing: without DISPLAY,
// WAYLAND_DISPLAY or an explicit QT_QPA_PLATFORM there is no display Qt
// could open, and Qt aborts when it finds none. A snapshot draws off screen
// and needs none. An explicit platform or a display that does not answer is
// left to the application, which reports Qt's failure itself.
std::optional<std::string> displayProblem(const StartupOptions& options,
                                          const std::function<const char*(const char*)>& environment);

}  // namespace vantrel
