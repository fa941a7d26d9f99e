// The application on Wayland: a headless sway with swaybar's tray on a
// private session bus, as an unprivileged user (sway refuses root). What the
// user would see is read from the compositor (swaymsg -t get_tree: the
// panel's window, whether it has the focus, its rectangle) and from the bus
// (the tray item as the bar knows it).

#include "LoopDisk.h"
#include "ProbeHolder.h"
#include "Within.h"
#include "commands/CommandRunner.h"
#include "Skips.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <QLibraryInfo>

#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;

namespace vantrel::testing {
namespace {

constexpr const char* testUser = "vantrel-wayland";
constexpr const char* testUserComment = "vantrel wayland test user";
constexpr int screenWidth = 1280;
constexpr int screenHeight = 800;

pid_t start(const std::vector<std::string>& argv, const std::string& log) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (!within(5, [&] { return waitpid(pid, nullptr, WNOHANG) == pid; })) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

// sway, its bar and a session bus, for the test user; every process ended by its id.
class WaylandSession {
public:
    WaylandSession() {
        try {
            setUp();
        } catch (const std::exception& e) {
            why = std::string("the Wayland session could not be set up: ") + e.what();
        }
    }
    ~WaylandSession() {
        for (pid_t& pid : apps) stop(pid);
        stop(compositor);
        if (busPid > 0) kill(busPid, SIGTERM);
        std::error_code ignored;
        if (!folder.empty()) fs::remove_all(folder, ignored);
        if (madeUser) CommandRunner::run("/usr/sbin/userdel", {testUser}, 30);
    }
    const std::optional<std::string>& unavailable() const { return why; }

    // The command line that runs `argv` as the user inside the session.
    std::vector<std::string> asUser(const std::vector<std::string>& argv) const {
        std::vector<std::string> line{"/usr/bin/setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                                      "--clear-groups", "--", "/usr/bin/env", "-i", "PATH=/usr/bin:/bin",
                                      "HOME=" + folder + "/home", "XDG_RUNTIME_DIR=" + runtime(),
                                      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime() + "/bus",
                                      "QT_QPA_PLATFORM=wayland", "WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                                      "WLR_LIBINPUT_NO_DEVICES=1"};
        // Known once sway runs; sway itself must not see them, or it would think itself nested.
        if (!display.empty()) line.push_back("WAYLAND_DISPLAY=" + display);
        if (!swaySocket.empty()) line.push_back("SWAYSOCK=" + swaySocket);
        line.insert(line.end(), argv.begin(), argv.end());
        return line;
    }
    std::string run(const std::vector<std::string>& argv) const {
        auto line = asUser(argv);
        const std::string program = line.front();
        line.erase(line.begin());
        const CommandResult result = CommandRunner::run(program, line, 20);
        return result.status == 0 ? std::string(result.output.begin(), result.output.end()) : std::string();
    }
    pid_t launch(const std::vector<std::string>& argv) {
        const pid_t pid = start(asUser(argv), folder + "/app.log");
        apps.push_back(pid);
        return pid;
    }
    std::string program() const { return folder + "/bin/vantrel"; }
    // A folder of the user's own, for its files.
    std::string home() const { return folder + "/home"; }
    uid_t userID() const { return uid; }
    gid_t groupID() const { return gid; }

    // The window of process `pid`, as the compositor has it.
    std::optional<nlohmann::json> windowOf(pid_t pid) const {
        const std::string tree = run({"/usr/bin/swaymsg", "-r", "-t", "get_tree"});
        if (tree.empty()) return std::nullopt;
        std::optional<nlohmann::json> found;
        std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& node) {
            if (node.value("pid", -1) == pid) found = node;
            for (const char* key : {"nodes", "floating_nodes"})
                if (node.contains(key))
                    for (const auto& child : node[key]) walk(child);
        };
        walk(nlohmann::json::parse(tree, nullptr, false));
        return found;
    }

private:
    std::string runtime() const { return folder + "/runtime"; }

    void setUp() {
        if (geteuid() != 0) {
            why = "the Wayland test runs sway as a user of its own, which needs root to make";
            return;
        }
        for (const char* tool : {"/usr/bin/sway", "/usr/bin/swaybar", "/usr/bin/swaymsg", "/usr/bin/dbus-daemon",
                                 "/usr/bin/dbus-send", "/usr/bin/setpriv", "/usr/sbin/useradd", "/usr/sbin/userdel",
                                 "/usr/bin/wtype", "/usr/bin/grim"})
            if (access(tool, X_OK) != 0) {
                why = std::string(tool) + " is not installed (scripts/install-deps.sh installs it)";
                return;
            }
        const fs::path built = fs::read_symlink("/proc/self/exe").parent_path();
        if (!fs::exists(built / "vantrel-app.so")) {
            why = "the application module is not built";
            return;
        }
        // Where this Qt looks for its platforms, whatever the machine's layout.
        const fs::path plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString();
        if (!fs::exists(plugins / "platforms" / "libqwayland-generic.so")) {
            why = "Qt's Wayland platform (qt6-wayland) is not installed";
            return;
        }
        struct passwd* existing = getpwnam(testUser);
        if (existing && std::string(existing->pw_gecos) != testUserComment) {
            why = std::string("a user ") + testUser + " exists that this test did not make";
            return;
        }
        // One folder per session: what a session before left behind (a process of
        // the user still ending) is never in the way.
        static int sessions = 0;
        folder = "/tmp/vantrel-wayland-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
        fs::create_directories(folder);
        if (!existing) {
            const CommandResult made = CommandRunner::run(
                "/usr/sbin/useradd", {"--system", "--user-group", "--no-create-home", "--home-dir", folder + "/home",
                                      "--shell", "/usr/sbin/nologin", "--comment", testUserComment, testUser}, 30);
            existing = getpwnam(testUser);
            if (made.status != 0 || !existing) {
                why = "cannot make the test user: " + made.text();
                return;
            }
        }
        madeUser = true;
        uid = existing->pw_uid;
        gid = existing->pw_gid;
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        for (const char* sub : {"home", "runtime", "bin"}) fs::create_directories(folder + "/" + sub);
        // The program and its module where the user can reach them, wherever the build is.
        for (const char* file : {"vantrel", "vantrel-app.so", "vantrel-unicode.so", "hold-probe"})
            if (fs::exists(built / file)) fs::copy_file(built / file, folder + "/bin/" + file);
        fs::copy(built / "Vantrel_VantrelCore.bundle", folder + "/bin/Vantrel_VantrelCore.bundle", fs::copy_options::recursive);
        std::ofstream(folder + "/config") << "xwayland disable\n"
                                             "output HEADLESS-1 resolution " << screenWidth << "x" << screenHeight << "\n"
                                             "bar {\n  position top\n  tray_output *\n}\n";
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (chown(entry.path().c_str(), uid, gid) != 0) throw std::runtime_error("cannot give the user its files");
        if (chown(folder.c_str(), uid, gid) != 0) throw std::runtime_error("cannot give the user its folder");
        fs::permissions(runtime(), fs::perms::owner_all);

        const std::string bus = run({"/usr/bin/dbus-daemon", "--session", "--fork", "--print-pid=1",
                                     "--address=unix:path=" + runtime() + "/bus"});
        busPid = std::atoi(bus.c_str());
        if (busPid <= 0) {
            why = "the session bus did not start";
            return;
        }
        compositor = start(asUser({"/usr/bin/sway", "-c", folder + "/config"}), folder + "/sway.log");
        const bool up = compositor > 0 && within(serviceStartSeconds, [&] {
            std::string socket, name;
            for (const auto& entry : fs::directory_iterator(runtime())) {
                const std::string file = entry.path().filename().string();
                if (file.rfind("sway-ipc.", 0) == 0) socket = entry.path().string();
                if (file.rfind("wayland-", 0) == 0 && file.find('.') == std::string::npos) name = file;
            }
            if (socket.empty() || name.empty()) return false;
            swaySocket = socket;
            display = name;
            return true;
        });
        if (!up) {
            std::ifstream log(folder + "/sway.log");
            why = "sway did not start: " + std::string(std::istreambuf_iterator<char>(log), {}).substr(0, 400);
            return;
        }
        // swaybar serves the tray's watcher once it runs.
        if (!within(serviceStartSeconds, [&] { return !run(watcherItems()).empty(); })) why = "swaybar's tray did not come up";
    }

public:
    // Keys typed on the compositor's virtual keyboard, to the focused window.
    bool type(const std::vector<std::string>& arguments) const {
        std::vector<std::string> line{"/usr/bin/wtype"};
        line.insert(line.end(), arguments.begin(), arguments.end());
        auto user = asUser(line);
        const std::string program = user.front();
        user.erase(user.begin());
        return CommandRunner::run(program, user, 20).status == 0;
    }
    // The whole screen as a PNG at `path`, written by the user and then
    // moved where root wants it.
    bool screenshot(const std::string& path) const {
        const std::string shot = folder + "/home/screen.png";
        auto line = asUser({"/usr/bin/grim", shot});
        const std::string program = line.front();
        line.erase(line.begin());
        if (CommandRunner::run(program, line, 20).status != 0) return false;
        std::error_code error;
        fs::copy_file(shot, path, fs::copy_options::overwrite_existing, error);
        return !error;
    }
    // The tray item's bus name and path, once it has registered.
    std::optional<std::pair<std::string, std::string>> trayItem() const {
        std::optional<std::pair<std::string, std::string>> found;
        within(serviceStartSeconds, [&] {
            const std::string items = run(watcherItems());
            const auto at = items.find("/StatusNotifierItem");
            if (at == std::string::npos) return false;
            const auto quote = items.rfind('"', at);
            const std::string item = items.substr(quote + 1, items.find('"', at) - quote - 1);
            found = std::make_pair(item.substr(0, item.find('/')), item.substr(item.find('/')));
            return true;
        });
        return found;
    }
    std::vector<std::string> activateItem(const std::pair<std::string, std::string>& item) const {
        return {"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=" + item.first, item.second,
                "org.kde.StatusNotifierItem.Activate", "int32:0", "int32:0"};
    }

    std::vector<std::string> watcherItems() const {
        return {"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierWatcher",
                "string:RegisteredStatusNotifierItems"};
    }

private:
    std::optional<std::string> why;
    std::string folder;
    std::string swaySocket;
    std::string display;
    uid_t uid = 0;
    gid_t gid = 0;
    bool madeUser = false;
    pid_t busPid = -1;
    pid_t compositor = -1;
    std::vector<pid_t> apps;
};

std::string describe(const nlohmann::json& window) {
    const auto& r = window["rect"];
    return "focused " + std::string(window.value("focused", false) ? "yes" : "no") + ", at " +
           std::to_string(r.value("x", 0)) + "," + std::to_string(r.value("y", 0)) + " " +
           std::to_string(r.value("width", 0)) + "x" + std::to_string(r.value("height", 0));
}

TEST(Wayland, TheTrayItemThePanelAndItsFocusUnderSway) {
    WaylandSession session;
    if (session.unavailable()) VANTREL_SKIP_BECAUSE(*session.unavailable());
    const pid_t app = session.launch({session.program(), "--preview"});
    auto panel = [&] { return session.windowOf(app); };
    auto focusedPanel = [&] {
        const auto window = panel();
        return window && window->value("focused", false);
    };

    // The item registers with the bar's watcher.
    std::string item;
    ASSERT_TRUE(within(serviceStartSeconds, [&] {
        const std::string items = session.run(session.watcherItems());
        const auto at = items.find("/StatusNotifierItem");
        if (at == std::string::npos) return false;
        const auto quote = items.rfind('"', at);
        item = items.substr(quote + 1, items.find('"', at) - quote - 1);
        return true;
    })) << "the item never registered";
    const std::string service = item.substr(0, item.find('/'));
    const std::string path = item.substr(item.find('/'));

    // The automatic opening: where sway puts it, whole on the screen, with the focus.
    ASSERT_TRUE(within(serviceStartSeconds, focusedPanel)) << "the panel did not open with the focus";
    const auto opened = *panel();
    std::fprintf(stderr, "automatic opening: %s\n", describe(opened).c_str());
    const auto& rect = opened["rect"];
    EXPECT_GE(rect.value("x", -1), 0);
    EXPECT_GE(rect.value("y", -1), 0);
    EXPECT_LE(rect.value("x", 0) + rect.value("width", 0), screenWidth);
    EXPECT_LE(rect.value("y", 0) + rect.value("height", 0), screenHeight);
    EXPECT_EQ(rect.value("width", 0), 440);

    // Activate, with a reply awaited, closes it and opens it again.
    const std::vector<std::string> activate{"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=" + service, path,
                                            "org.kde.StatusNotifierItem.Activate", "int32:0", "int32:0"};
    ASSERT_FALSE(session.run(activate).empty()) << "Activate was not answered";
    EXPECT_TRUE(within(10, [&] { return !panel(); })) << "Activate did not close the panel";
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // not the same click as the closing one
    ASSERT_FALSE(session.run(activate).empty());
    EXPECT_TRUE(within(10, focusedPanel)) << "Activate did not open the panel";

    // The icon has something to show.
    const std::string name = session.run({"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=" + service, path,
                                          "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierItem",
                                          "string:IconName"});
    const std::string pixmap = session.run({"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=" + service, path,
                                            "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierItem",
                                            "string:IconPixmap"});
    const bool named = name.find("string \"\"") == std::string::npos && name.find("string \"") != std::string::npos;
    EXPECT_TRUE(named || pixmap.find("array of bytes") != std::string::npos) << name << pixmap.substr(0, 200);

    // Another window taking the focus closes the panel.
    const pid_t other = session.launch({session.program(), "--ui-preview", "--preview"});
    ASSERT_TRUE(within(serviceStartSeconds, [&] {
        const auto window = session.windowOf(other);
        return window && window->value("focused", false);
    })) << "the other window did not come";
    EXPECT_TRUE(within(10, [&] { return !panel(); })) << "the panel stayed without the focus";

    // A second launch opens it, with the focus.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const CommandResult second = [&] {
        auto line = session.asUser({session.program(), "--preview"});
        const std::string program = line.front();
        line.erase(line.begin());
        return CommandRunner::run(program, line, 30);
    }();
    EXPECT_EQ(second.status, 0);
    ASSERT_TRUE(within(serviceStartSeconds, focusedPanel)) << "a second launch did not open the panel with the focus";
    std::fprintf(stderr, "second launch: %s\n", describe(*panel()).c_str());
}

// The README's text between `marker` and the end of the code block after it.
std::string readmeBlock(const std::string& marker) {
    std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/README.md");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto at = text.find(marker);
    if (at == std::string::npos) return {};
    const auto open = text.find("```", at);
    const auto body = text.find('\n', open) + 1;
    return text.substr(body, text.find("```", body) - body);
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The README's waybar module on `vantrel --watch`, run by waybar itself in
// the compositor: it starts the module, logs no error about what the module
// writes, and shows the drive with its writing warning.
TEST(Wayland, TheReadmeWaybarModuleShowsTheDrivesAndTheWritingWarning) {
    for (const char* tool : {"/usr/bin/waybar", "/usr/bin/jq", "/usr/bin/grim"})
        if (access(tool, X_OK) != 0) VANTREL_SKIP() << tool << " is not installed (scripts/install-deps.sh installs it)";
    if (auto reason = realDrivesUnavailable()) VANTREL_SKIP_BECAUSE(*reason);
    // The drive outlives the session: the session's processes, which hold
    // it, end first, and the drive can then be let go.
    MountRoot root;
    std::unique_ptr<LoopDisk> disk;
    WaylandSession session;
    if (session.unavailable()) VANTREL_SKIP_BECAUSE(*session.unavailable());

    std::string module = readmeBlock("<!-- waybar-module -->");
    ASSERT_NE(module.find("\"custom/vantrel\""), std::string::npos) << module;
    // The program and the filter where this build has them.
    const std::string filter = session.home() + "/vantrel-status.jq";
    fs::copy_file(std::string(VANTREL_SOURCE_DIR) + "/packaging/vantrel-status.jq", filter);
    replaceAll(module, "vantrel --watch", session.program() + " --watch");
    replaceAll(module, "/usr/share/vantrel/vantrel-status.jq", filter);
    const std::string config = session.home() + "/waybar.json", style = session.home() + "/waybar.css";
    std::ofstream(config) << "{\"layer\": \"top\", \"position\": \"top\", \"height\": 30,\n"
                             " \"modules-left\": [\"custom/vantrel\"],\n"
                          << module << "}\n";
    std::ofstream(style) << "* { font-family: \"DejaVu Sans\"; font-size: 16px; }\n"
                            "window#waybar { background: #202020; color: #ffffff; }\n"
                            "#custom-vantrel.writing { color: #e06c75; }\n";
    for (const std::string& file : {filter, config, style})
        ASSERT_EQ(chown(file.c_str(), session.userID(), session.groupID()), 0);

    // A drive with a file the user has open for writing on it.
    ASSERT_NO_THROW({
        disk = std::make_unique<LoopDisk>(root.path(), std::vector<Partition>{{"ext4", "Photos <&>", "Photos", 16}},
                                          false);
    });
    const std::string mount = disk->mountPoints()[0];
    ASSERT_EQ(chown(mount.c_str(), session.userID(), session.groupID()), 0);
    session.launch({fs::path(session.program()).parent_path() / "hold-probe", "write", mount + "/notes.txt"});

    const pid_t bar = session.launch({"/usr/bin/waybar", "-c", config, "-s", style, "-l", "debug"});
    ASSERT_GT(bar, 0);
    const std::string log = fs::path(session.home()).parent_path() / "app.log";
    auto logText = [&] {
        std::ifstream in(log);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    // Two lines from the module: the drive, then its counts after the first open-file pass.
    const std::string shot = "/tmp/vantrel-waybar-" + std::to_string(getpid()) + ".png";
    QImage image;
    auto warned = [&] {
        session.run({"/usr/bin/grim", shot});
        if (!image.load(QString::fromStdString(shot))) return false;
        // The warning's colour in the bar's strip.
        for (int y = 0; y < 30 && y < image.height(); ++y)
            for (int x = 0; x < 300 && x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 180 && c.green() < 140 && c.blue() < 150) return true;
            }
        return false;
    };
    EXPECT_TRUE(within(30, warned)) << "no writing warning in the bar; waybar's log:\n" << logText().substr(0, 3000);
    std::fprintf(stderr, "waybar's screenshot: %s\n", shot.c_str());

    const std::string text = logText();
    // waybar's own widget tree names the module's label.
    EXPECT_NE(text.find("label#custom-vantrel"), std::string::npos) << "waybar did not start the module:\n"
                                                                    << text.substr(0, 3000);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // waybar's own complaints, and the filter's, whose standard error waybar passes on.
        const bool error = line.find("[error]") != std::string::npos || line.find("[critical]") != std::string::npos ||
                           line.starts_with("jq: ");
        EXPECT_FALSE(error && (line.find("custom") != std::string::npos || line.find("vantrel") != std::string::npos ||
                               line.find("json") != std::string::npos || line.find("JSON") != std::string::npos ||
                               line.starts_with("jq: ")))
            << line;
    }
}

// sway centres the panel, which cannot be told where to go; the panel then
// must not grow below the screen as a refusal and its file list unfold.
// The panel is opened small (the refusal's details hidden), then, in the
// same opening, the details and the open files are unfolded from the
// keyboard: it stays wholly on screen, footer included, and its page
// scrolls instead. Keys come from wtype's virtual keyboard, made before the
// panel opens: a keyboard that appears while the panel has the focus makes
// sway take the focus away and give it back, which closes the panel as any
// focus loss does. With VANTREL_SCREENSHOTS naming a folder, the screen
// with the files unfolded is saved there.
TEST(Wayland, ThePanelStaysWhollyOnScreenAsItsContentGrowsUnderSway) {
    WaylandSession session;
    if (session.unavailable()) VANTREL_SKIP_BECAUSE(*session.unavailable());
    const pid_t app = session.launch({session.program(), "--preview"});
    auto panel = [&] { return session.windowOf(app); };
    auto focusedPanel = [&] {
        const auto window = panel();
        return window && window->value("focused", false);
    };
    auto onScreen = [&](const nlohmann::json& window) {
        const auto& r = window["rect"];
        return r.value("x", -1) >= 0 && r.value("y", -1) >= 0 && r.value("x", 0) + r.value("width", 0) <= screenWidth &&
               r.value("y", 0) + r.value("height", 0) <= screenHeight;
    };
    const auto item = session.trayItem();
    ASSERT_TRUE(item) << "the item never registered";
    ASSERT_TRUE(within(serviceStartSeconds, focusedPanel)) << "the panel did not open with the focus";
    std::fprintf(stderr, "opened: %s\n", describe(*panel()).c_str());

    // Closes the panel, starts typing `keys` after a pause and opens it
    // again meanwhile. The focus opens on the first card's main action
    // ("Retry" for the preview's held card); Tab goes on to "Hide details",
    // the card's two buttons, "Close the preview and eject", "Show files".
    auto reopenTyping = [&](const std::vector<std::string>& keys) {
        if (panel()) {
            ASSERT_FALSE(session.run(session.activateItem(*item)).empty());
            ASSERT_TRUE(within(10, [&] { return !panel(); })) << "Activate did not close the panel";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(700));  // not the same click as the closing one
        std::vector<std::string> line{"/usr/bin/wtype", "-s", "2500"};
        line.insert(line.end(), keys.begin(), keys.end());
        session.launch(line);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        ASSERT_FALSE(session.run(session.activateItem(*item)).empty());
        ASSERT_TRUE(within(10, focusedPanel)) << "Activate did not open the panel with the focus";
    };

    // The details folded; the virtual keyboard going away then closes the
    // panel, which opens small again, and sway centres it.
    reopenTyping({"-k", "Tab", "-s", "300", "-k", "space", "-s", "1500"});
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    if (const auto folded = panel()) std::fprintf(stderr, "details folded: %s\n", describe(*folded).c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    reopenTyping({"-k", "Tab", "-s", "300", "-k", "space", "-s", "700", "-k", "Tab", "-k", "Tab", "-k", "Tab", "-k",
                  "Tab", "-s", "300", "-k", "space", "-s", "8000"});
    const auto opened = *panel();
    std::fprintf(stderr, "opened small: %s\n", describe(opened).c_str());
    const int openedHeight = opened["rect"].value("height", 0);
    // At the height it unfolds to (750), it would reach below the screen from there.
    ASSERT_GT(opened["rect"].value("y", 0) + 750, screenHeight)
        << "the panel opened where growing would fit anyway: the preview's card did not fold";

    // The details and the files unfold: whatever it shows, it stays on screen.
    for (int look = 0; look < 10; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto window = panel();
        ASSERT_TRUE(window) << "the panel closed";
        EXPECT_TRUE(onScreen(*window)) << describe(*window);
        EXPECT_LE((*window)["rect"].value("height", 0), openedHeight) << describe(*window);
    }
    std::fprintf(stderr, "files unfolded: %s\n", describe(*panel()).c_str());
    if (const char* folder = std::getenv("VANTREL_SCREENSHOTS")) {
        const std::string path = std::string(folder) + "/sway-files-unfolded.png";
        EXPECT_TRUE(session.screenshot(path));
        std::fprintf(stderr, "screenshot: %s\n", path.c_str());
    }
}

}  // namespace
}  // namespace vantrel::testing
