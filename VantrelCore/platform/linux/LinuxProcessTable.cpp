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
    // The service manager and its login and device services, the display
    // servers, the desktop shells and session managers, the display managers
    // (Debian names GNOME's "gdm3"), the message buses and the disk service:
    // stopping any of them ends or breaks the user's session.
    static const std::vector<std::string> names = {
        "systemd",       "init",           "systemd-logind",       "systemd-udevd", "systemd-journald",
        "Xorg",          "Xwayland",       "gnome-shell",          "gnome-session-binary",
        "gnome-session-service", "gnome-session-ctl", "kwin_wayland", "kwin_x11", "plasmashell",
        "ksmserver",     "plasma_session", "startplasma-x11",      "startplasma-wayland", "xfce4-session",
        "xfwm4",         "mate-session",   "cinnamon-session",     "cinnamon",      "lxsession",
        "dbus-daemon",   "dbus-broker",    "gdm",                  "gdm3",          "sddm",
        "lightdm",       "weston",         "sway",                 "Hyprland",      "mutter",
        "udisksd"};
    return names;
}

}  // namespace vantrel
