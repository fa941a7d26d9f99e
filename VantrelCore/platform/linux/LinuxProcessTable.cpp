#include "platform/linux/LinuxProcessTable.h"

#include <chrono>
#include <thread>

#include <unistd.h>

namespace vantrel {

int LinuxProcessTable::processInfo(std::int32_t pid, vantrel_process_record* record) const {
    return vantrel_process_info(pid, record);
}

int LinuxProcessTable::signalVerified(const vantrel_process_record* record, int signal) const {
    return vantrel_signal_verified(record, signal);
}

std::uint32_t LinuxProcessTable::currentUser() const { return static_cast<std::uint32_t>(::getuid()); }

std::int32_t LinuxProcessTable::currentProcess() const { return static_cast<std::int32_t>(::getpid()); }

void LinuxProcessTable::pause(double seconds) const {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

const std::vector<std::string>& LinuxProcessTable::protectedExecutables() const {
    // The service manager, the display servers, the desktop shells and
    // session managers, the display managers (Debian names GNOME's "gdm3"),
    // and the message buses: stopping any of them ends or breaks the user's
    // session.
    static const std::vector<std::string> names = {
        "systemd",     "init",         "Xorg",          "Xwayland",     "gnome-shell",  "gnome-session-binary",
        "kwin_wayland", "kwin_x11",    "plasmashell",   "ksmserver",    "xfce4-session", "xfwm4",
        "dbus-daemon", "dbus-broker",  "gdm",           "gdm3",         "sddm",         "lightdm",
        "weston",      "sway",         "Hyprland",      "mutter"};
    return names;
}

}  // namespace vantrel
