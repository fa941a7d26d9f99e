#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// How a running application may appear: with windows, only in the menu bar
// or tray, or never.
enum class ActivationPolicy { regular, accessory, prohibited };

// The desktop around the program: its file browser, its running applications.
class Workspace {
public:
    virtual ~Workspace() = default;

    // Shows a folder in the file browser, or opens a web address. Whether
    // the desktop managed to is not reported.
    virtual void open(const std::string& pathOrURL) const = 0;

    // The application running as `pid`, by its activation policy; nothing
    // when no application is known for that process.
    virtual std::optional<ActivationPolicy> runningApplication(std::int32_t pid) const = 0;

    // Brings the application's windows to the front; false when it could not.
    virtual bool activate(std::int32_t pid) const = 0;

    // Whether this desktop can bring a process's windows forward at all;
    // where it never can, the panel offers no such action.
    virtual bool activatesApplications() const { return true; }

    // Opens the desktop's settings of the programs started at login; the
    // autostart `folder` is shown where the desktop has no such settings.
    virtual void openLoginItemSettings(const std::string& folder) const { open(folder); }

    // Starts one of the desktop's programs: `command` is its full path, then
    // its arguments, each passed as it stands, with no shell between. The
    // program outlives the caller. False when it could not be started.
    virtual bool start(const std::vector<std::string>& /*command*/) const { return false; }

    // The trash folder of user `uid` on the volume mounted at `volumePath`,
    // in the platform's layout; nothing when the volume has none for that
    // user. Only a real folder counts: a link could lead anywhere.
    virtual std::optional<std::string> trashFolder(const std::string& volumePath, std::uint32_t uid) const = 0;
};

}  // namespace vantrel
