#pragma once
#include "ports/Workspace.h"

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

namespace x11 {
class Desktop;
}

// The program and arguments that open the session's settings of the
// programs started at login, by the desktops named in XDG_CURRENT_DESKTOP
// (a colon-separated list) and the programs `find` locates (a full path, or
// nothing); none when the session has no such settings.
std::optional<std::vector<std::string>> loginSettingsCommand(
    std::string_view currentDesktop, const std::function<std::optional<std::string>(const std::string&)>& find);

// The freedesktop desktop: folders and web pages open through the user's
// chosen programs (xdg-open), and trash folders follow the freedesktop layout.
// On X11 a process's windows are found by the `_NET_WM_PID` its toolkit sets
// (or, where a launcher or a terminal runs it, its parents'), and brought
// forward through the window manager. Wayland lets no client do either.
class DesktopWorkspace final : public Workspace {
public:
    // The X11 display when the application runs on one.
    DesktopWorkspace();
    // A given X11 display, or none.
    explicit DesktopWorkspace(std::optional<std::string> x11Display);
    ~DesktopWorkspace() override;

    void open(const std::string& pathOrURL) const override;
    // Only processes of this user, and only those with a window.
    std::optional<ActivationPolicy> runningApplication(std::int32_t pid) const override;
    bool activate(std::int32_t pid) const override;
    bool activatesApplications() const override;
    void openLoginItemSettings(const std::string& folder) const override;
    bool start(const std::vector<std::string>& command) const override;
    std::optional<std::string> trashFolder(const std::string& volumePath, std::uint32_t uid) const override;

private:
    x11::Desktop* display() const;
    // The windows of `pid`, else of its nearest parent of the same user that has some.
    std::vector<std::uint32_t> windowsFor(pid_t pid) const;

    std::optional<std::optional<std::string>> chosenDisplay;
    mutable std::unique_ptr<x11::Desktop> connection;
    mutable bool connectionTried = false;
};

}  // namespace vantrel
