#include "platform/linux/DesktopWorkspace.h"

#include "platform/linux/X11Desktop.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {
namespace {

// A folder in its own right: a link, even to a folder, could lead off the drive.
bool isRealFolder(const std::string& path, mode_t required = 0) {
    struct stat s {};
    return ::lstat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode) && (s.st_mode & required) == required;
}

bool isWebAddress(const std::string& text) {
    return text.rfind("https://", 0) == 0 || text.rfind("http://", 0) == 0;
}

// The parent of a launcher's or a terminal's child is looked at this far up.
constexpr int ancestorLevels = 3;

// The owner of a process, as the kernel shows its /proc folder.
std::optional<uid_t> owner(pid_t pid) {
    struct stat s {};
    if (::stat(("/proc/" + std::to_string(pid)).c_str(), &s) != 0) return std::nullopt;
    return s.st_uid;
}

// The parent of a process: field 4 of its stat line, after the command's closing parenthesis.
std::optional<pid_t> parent(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line)) return std::nullopt;
    const std::size_t end = line.rfind(')');
    if (end == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(end + 1));
    std::string state;
    long long ppid = 0;
    if (!(fields >> state >> ppid) || ppid <= 1) return std::nullopt;
    return static_cast<pid_t>(ppid);
}

struct SessionSettings {
    const char* desktop;  // as XDG_CURRENT_DESKTOP names it
    std::vector<std::vector<std::string>> commands;  // the first one present is used
};

const std::vector<SessionSettings>& sessionSettings() {
    static const std::vector<SessionSettings> table{
        {"GNOME", {{"gnome-session-properties"}, {"gnome-tweaks"}}},
        {"KDE", {{"systemsettings", "kcm_autostart"}, {"systemsettings5", "kcm_autostart"}}},
        {"XFCE", {{"xfce4-session-settings"}}},
        {"MATE", {{"mate-session-properties"}}},
        {"X-Cinnamon", {{"cinnamon-session-properties"}}},
        {"LXQt", {{"lxqt-config-session"}}},
    };
    return table;
}

}  // namespace

std::optional<std::vector<std::string>> loginSettingsCommand(
    std::string_view currentDesktop, const std::function<std::optional<std::string>(const std::string&)>& find) {
    std::size_t start = 0;
    while (start <= currentDesktop.size()) {
        const std::size_t end = std::min(currentDesktop.find(':', start), currentDesktop.size());
        const std::string_view name = currentDesktop.substr(start, end - start);
        for (const auto& entry : sessionSettings()) {
            if (name != entry.desktop) continue;
            for (auto command : entry.commands) {
                if (const auto path = find(command.front())) {
                    command.front() = *path;
                    return command;
                }
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

DesktopWorkspace::DesktopWorkspace() = default;

DesktopWorkspace::DesktopWorkspace(std::optional<std::string> x11Display) : chosenDisplay(std::move(x11Display)) {}

DesktopWorkspace::~DesktopWorkspace() = default;

void DesktopWorkspace::open(const std::string& pathOrURL) const {
    const QString text = QString::fromStdString(pathOrURL);
    QDesktopServices::openUrl(isWebAddress(pathOrURL) ? QUrl(text) : QUrl::fromLocalFile(text));
}

x11::Desktop* DesktopWorkspace::display() const {
    if (!connectionTried) {
        connectionTried = true;
        if (chosenDisplay) {
            if (*chosenDisplay) connection = x11::Desktop::open(**chosenDisplay);
        } else if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            connection = x11::Desktop::open();
        }
    }
    return connection.get();
}

bool DesktopWorkspace::activatesApplications() const { return display() != nullptr; }

std::vector<std::uint32_t> DesktopWorkspace::windowsFor(pid_t pid) const {
    x11::Desktop* desktop = display();
    if (!desktop || pid <= 1) return {};
    // Only this user's processes: the number of someone else's says nothing
    // about windows on this display.
    const uid_t user = ::geteuid();
    std::optional<pid_t> current = pid;
    for (int level = 0; current && level <= ancestorLevels; ++level) {
        if (owner(*current) != user) return {};
        auto windows = desktop->windowsOf(*current);
        if (!windows.empty()) return windows;
        current = parent(*current);
        if (current && *current == ::getpid()) return {};
    }
    return {};
}

std::optional<ActivationPolicy> DesktopWorkspace::runningApplication(std::int32_t pid) const {
    if (windowsFor(pid).empty()) return std::nullopt;
    return ActivationPolicy::regular;
}

bool DesktopWorkspace::activate(std::int32_t pid) const {
    const auto windows = windowsFor(pid);
    return !windows.empty() && display()->activate(windows.front());
}

void DesktopWorkspace::openLoginItemSettings(const std::string& folder) const {
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    const auto command = loginSettingsCommand(desktop.toStdString(), [](const std::string& name) {
        const QString path = QStandardPaths::findExecutable(QString::fromStdString(name));
        return path.isEmpty() ? std::nullopt : std::optional<std::string>(path.toStdString());
    });
    if (command && start(*command)) return;
    open(folder);
}

bool DesktopWorkspace::start(const std::vector<std::string>& command) const {
    if (command.empty() || command.front().empty()) return false;
    QStringList arguments;
    for (std::size_t i = 1; i < command.size(); ++i) arguments << QString::fromStdString(command[i]);
    // Started directly, not through a shell; it outlives the panel.
    return QProcess::startDetached(QString::fromStdString(command.front()), arguments);
}

std::optional<std::string> DesktopWorkspace::trashFolder(const std::string& volumePath, std::uint32_t uid) const {
    const std::string top = volumePath.size() > 1 && volumePath.back() == '/' ? volumePath.substr(0, volumePath.size() - 1)
                                                                             : volumePath;
    // A shared ".Trash" counts only when it is a real folder with the sticky
    // bit, so that users cannot take each other's folders; otherwise the
    // user's own ".Trash-UID".
    std::string folder;
    if (isRealFolder(top + "/.Trash", S_ISVTX) && isRealFolder(top + "/.Trash/" + std::to_string(uid)))
        folder = top + "/.Trash/" + std::to_string(uid);
    else if (isRealFolder(top + "/.Trash-" + std::to_string(uid)))
        folder = top + "/.Trash-" + std::to_string(uid);
    else
        return std::nullopt;
    // The trashed files themselves are in "files"; "info" only describes them.
    if (isRealFolder(folder + "/files")) return folder + "/files";
    return folder;
}

}  // namespace vantrel
