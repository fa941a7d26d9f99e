// The application as a person starts it: snapshots of every scene, the UI
// check on a virtual display with a tray, a second copy, and a drive that
// comes and goes while the application runs.

#include "FakeModelPorts.h"
#include "FakePorts.h"
#include "LoopDisk.h"
#include "ManualRuntime.h"
#include "RunningCopy.h"
#include "ScratchSession.h"
#include "commands/CommandRunner.h"
#include "model/SnapshotScenes.h"
#include "startup/StartupOptions.h"
#include "shell/AppDelegate.h"
#include "shell/DesktopEnvironment.h"
#include "views/DriveCard.h"
#include "views/VantrelView.h"
#include "CaseNames.h"
#include "Skips.h"

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vantrel::testing {
namespace {

using shell::AppDelegate;

// The panel height a scene has off screen, where no screen limits it.
double sceneHeight(const std::string& scene) {
    // Every port is a fake and the screen is given no height, so the height returned depends only
    // on the scene applied to the model and is not capped by a screen.
    ManualRuntime run;
    FakeSystem system;
    FakeDriveOperations operations;
    FakeWorkspace workspace;
    FakeScreen screen;
    screen.height = std::nullopt;
    FakeDefaults defaults;
    auto model = AppModel::create(ModelEnvironment{run.runtime(), operations, system.ports, workspace, screen, defaults},
                                  true, std::chrono::seconds(5));
    SnapshotScenes::apply(*model, scene);
    return model->panelHeight();
}

// Each snapshot flag runs the program in its own process, and all the processes run at once. Each
// run writes a PNG named after the flag without its first two characters, so "--snapshot-light"
// writes "snapshot-light.png".
TEST(Snapshots, EveryScene440PointsWideAtItsPanelHeightAndTwicePixelDense) {
    ScratchSession session;
    std::vector<std::future<CommandResult>> runs;
    for (const auto flag : snapshotFlags) {
        const std::string scene(flag);
        const std::string path = session.folder() + "/" + scene.substr(2) + ".png";
        runs.push_back(std::async(std::launch::async, [scene, path] {
            // The lambda captures the scene and path by value, because the loop's strings are gone
            // before the asynchronous run reads them.
            return CommandRunner::run(programPath(), {scene, path}, 60);
        }));
    }
    // runs[i] belongs to snapshotFlags[i] because both follow the same order; get() waits for that
    // run to finish.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::string scene(snapshotFlags[i]);
        const CommandResult result = runs[i].get();
        EXPECT_EQ(result.status, 0) << scene << ": " << std::string(result.error.begin(), result.error.end());
        const QImage image(QString::fromStdString(session.folder() + "/" + scene.substr(2) + ".png"));
        ASSERT_FALSE(image.isNull()) << scene;
        // The image is 440 points wide at two pixels a point, so 880 pixels. Its height is twice
        // the rounded panel height: a panel height of 312.4 rounds to 312 and gives 624 pixels.
        EXPECT_EQ(image.size(), QSize(880, 2 * qRound(sceneHeight(scene)))) << scene;
    }
}

// A missing parent folder is not created. The program must end with status 1 and an error message,
// and must leave neither the file nor the folder behind.
TEST(Snapshots, AFolderThatDoesNotExistFailsWithAMessageAndNoFile) {
    ScratchSession session;
    const std::string path = session.folder() + "/missing/panel.png";
    const CommandResult result = CommandRunner::run(programPath(), {"--snapshot-light", path}, 60);
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(result.error.empty());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(session.folder() + "/missing"));
}

// A snapshot never writes through a link left for it in a shared folder
// (root would replace a system file) or into a device or a FIFO: the program
// refuses with status 1 and leaves the target as it was. A link of one's own
// is replaced itself.
struct SnapshotTargetCase {
    // This text names the test instance through caseName.
    const char* name;
    // Makes the thing at the target that leads to `victim`; says why it
    // cannot be made here, if so.
    std::function<std::optional<std::string>(const fs::path& target, const fs::path& victim)> make;
    // This is text that the error output must contain. When it is null, the snapshot must succeed
    // and replace the target.
    const char* refusal;  // nothing: written
};

// The cases are built once, because the test body and the instance names generated below both
// index them.
const std::vector<SnapshotTargetCase>& snapshotTargetCases() {
    static const std::vector<SnapshotTargetCase> cases = {
        {"another user's link in a shared folder", [](const fs::path& t, const fs::path& victim) -> std::optional<std::string> {
             fs::create_symlink(victim, t);
             // Giving the link to uid and gid 65534 needs privileges; without them the case is
             // skipped rather than failed.
             if (::lchown(t.c_str(), 65534, 65534) != 0) return "a link of another user needs root";
             return std::nullopt;
         }, "symbolic link of another user"},
        {"a character device", [](const fs::path& t, const fs::path&) -> std::optional<std::string> {
             // Making a device node fails without privileges, and the case is then skipped.
             if (::mknod(t.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return "making a device node needs root";
             return std::nullopt;
         }, "a character device, not a regular file"},
        {"a FIFO", [](const fs::path& t, const fs::path&) -> std::optional<std::string> {
             ::mkfifo(t.c_str(), 0666);
             return std::nullopt;
         }, "a FIFO, not a regular file"},
        {"a link of one's own", [](const fs::path& t, const fs::path& victim) -> std::optional<std::string> {
             // This link points at the same victim as the first case, but it belongs to the user
             // running the test, so the program must replace the link itself.
             fs::create_symlink(victim, t);
             return std::nullopt;
         }, nullptr},
    };
    return cases;
}

class SnapshotTarget : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SnapshotTarget, OnlyARegularFileOrNothingIsReplaced) {
    const SnapshotTargetCase& c = snapshotTargetCases()[GetParam()];
    ScratchSession session;
    const fs::path shared = session.folder() + "/shared";
    fs::create_directories(shared);
    // The folder is world-writable with the sticky bit set, like a shared temporary folder. That
    // is the setting in which a link owned by another user must be refused.
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    const fs::path victim = session.folder() + "/victim";
    // The victim's text is checked after every case, so writing through any of the targets would
    // be caught.
    std::ofstream(victim) << "untouched";
    const fs::path target = shared / "out.png";
    if (const auto why = c.make(target, victim)) VANTREL_SKIP() << *why;
    const CommandResult result = CommandRunner::run(programPath(), {"--snapshot-light", target.string()}, 60);
    struct stat st {};
    ::lstat(target.c_str(), &st);
    if (c.refusal) {
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.error.find(c.refusal), std::string::npos) << result.error;
        EXPECT_FALSE(S_ISREG(st.st_mode)) << "replaced all the same";
    } else {
        EXPECT_EQ(result.status, 0) << result.error;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_FALSE(QImage(QString::fromStdString(target.string())).isNull());
    }
    // Even when the program replaces the user's own link, the file the link pointed to must still
    // read "untouched".
    std::ifstream in(victim);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "untouched");
}

// The range makes one instance per case, and each instance is named after its case's text.
INSTANTIATE_TEST_SUITE_P(Snapshots, SnapshotTarget, ::testing::Range<std::size_t>(0, snapshotTargetCases().size()),
                         [](const auto& info) { return testing::caseName(snapshotTargetCases()[info.param].name); });

// A display number where no X server listens, by path or abstract socket.
std::string deadDisplay() {
    // The search counts up from display 4700 and skips any number whose socket file exists. It
    // then tries the abstract socket of the same name and returns the first number where the
    // connection fails. For example, if X4700 exists on disk, ":4701" is tried next.
    for (int n = 4700;; ++n) {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
        if (fs::exists(path)) continue;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{AF_UNIX, {}};
        // The path is copied after sun_path's first byte, which stays NUL; this gives the abstract
        // name. The length below counts that NUL byte and the path but no terminator.
        std::memcpy(address.sun_path + 1, path.data(), path.size());
        const bool answers = ::connect(fd, reinterpret_cast<sockaddr*>(&address),
                                       static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size())) == 0;
        ::close(fd);
        if (!answers) return ":" + std::to_string(n);
    }
}

// A display that is named but cannot be opened: Qt would abort (status 134);
// the program says which and ends with status 1.
TEST(Application, ADisplayThatCannotBeOpenedEndsWithAMessage) {
    ScratchSession session;
    const std::string dead = deadDisplay();
    const std::vector<std::vector<std::string>> environments = {
        {"DISPLAY=" + dead},
        {"QT_QPA_PLATFORM=xcb"},
        {"QT_QPA_PLATFORM=no-such-platform"},
        {"WAYLAND_DISPLAY=vantrel-no-such-socket", "QT_QPA_PLATFORM=wayland"},
    };
    for (const auto& environment : environments) {
        // env first removes all three display variables, so each run sees only the variables its
        // case sets. For example, the second case runs with DISPLAY unset and the xcb platform
        // forced.
        std::vector<std::string> arguments = {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
        arguments.insert(arguments.end(), environment.begin(), environment.end());
        arguments.push_back(programPath());
        const CommandResult result = CommandRunner::run("/usr/bin/env", arguments, 60);
        EXPECT_EQ(result.status, 1) << environment.front() << ": " << result.error;
        // Qt's own warnings may come first; the program's line, naming the
        // display it was given, ends it.
        const std::string last = result.error.substr(result.error.rfind('\n', result.error.size() - 2) + 1);
        EXPECT_TRUE(last.starts_with("vantrel")) << result.error;
        // The program's line must name the first variable of the case, such as "DISPLAY=:4701".
        EXPECT_NE(last.find(environment.front()), std::string::npos) << result.error;
    }
}

TEST(UiCheck, TheReportOnADisplayWithATray) {
    ScratchSession session;
    VirtualDisplay display;
    if (display.unavailable()) VANTREL_SKIP_BECAUSE(*display.unavailable());
    const CommandResult result = CommandRunner::run(programPath(), {"--ui-check", "--preview"}, 60);
    ASSERT_EQ(result.status, 0) << std::string(result.error.begin(), result.error.end());
    const std::string text(result.output.begin(), result.output.end());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // The only newline allowed is the last character, so the report must be written compact on one
    // line.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "compact, one line";
    const auto report = nlohmann::json::parse(text);
    std::vector<std::string> keys;
    // nlohmann's default object keeps its keys sorted, so this comparison cannot show the order in
    // which the keys were written. The search for each key in the raw text below checks that
    // order.
    for (const auto& [key, value] : report.items()) keys.push_back(key);
    const std::vector<std::string> expected{"accessCounts", "bundleIdentifier", "drives",      "localizedName",
                                            "popoverShown", "statusItemPresent", "successBannerVisible", "version"};
    EXPECT_EQ(keys, expected);
    // Sorted as written, not only as parsed.
    std::size_t last = 0;
    for (const auto& key : expected) {
        // The first key comes right after the opening brace, at position 1, so it passes the check
        // against last = 0.
        const std::size_t at = text.find("\"" + key + "\":");
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key << " out of order";
        last = at;
    }
    EXPECT_TRUE(report["statusItemPresent"].get<bool>());
    EXPECT_TRUE(report["popoverShown"].get<bool>());
    EXPECT_FALSE(report["successBannerVisible"].get<bool>());
    ASSERT_EQ(report["drives"].size(), 2u);
    EXPECT_EQ(report["drives"][0], "NIKON");
    EXPECT_EQ(report["accessCounts"][0]["files"], 1);
    EXPECT_EQ(report["accessCounts"][1]["writing"], 0);
}

TEST(SecondCopy, ExitsAtOnceAndTheRunningCopyOpensItsPanel) {
    ScratchSession session;
    RunningCopy first(true);
    ASSERT_TRUE(processUntil(10, [&] { return first->popoverShown(); })) << "the panel opens by itself";
    // The panel is closed first, so that its reopening can only come from the second copy's start.
    first->togglePopover();
    ASSERT_FALSE(first->popoverShown());
    auto second = std::async(std::launch::async, [] { return CommandRunner::run(programPath(), {}, 30); });
    ASSERT_TRUE(processUntil(30, [&] { return first->popoverShown(); }));
    const CommandResult result = second.get();
    EXPECT_EQ(result.status, 0);
    // The second copy must end successfully without printing anything. Its only effect is that the
    // first copy's panel opens.
    EXPECT_TRUE(result.output.empty());
}

// The cards the panel shows, by the mount points of their drives.
std::vector<std::string> shownMounts(AppDelegate& delegate) {
    // The search covers every top-level widget and collects the volume paths of each DriveCard in
    // it, so a drive with several volumes adds several paths.
    std::vector<std::string> mounts;
    for (const auto* root : QApplication::topLevelWidgets())
        for (const auto* card : root->findChildren<views::DriveCard*>())
            for (const auto& volume : card->drive().volumes) mounts.push_back(volume.path);
    static_cast<void>(delegate);
    return mounts;
}

bool shows(AppDelegate& delegate, const std::string& mount) {
    const auto mounts = shownMounts(delegate);
    return std::find(mounts.begin(), mounts.end(), mount) != mounts.end();
}

TEST(RunningApplication, ADriveAttachedAppearsAtOnceAndGoesWhenEjectedElsewhere) {
    if (const auto why = realDrivesUnavailable()) VANTREL_SKIP_BECAUSE(*why);
    ScratchSession session;
    RunningCopy app(false);
    ASSERT_TRUE(processUntil(10, [&] { return app->popoverShown(); }));
    MountRoot root;
    LoopDisk disk(root.path(), {{"ext4", "VANTREL-E2E", "e2e", 16}}, false);
    const std::string mount = disk.mountPoints().at(0);
    // The 30-second timer is far off: only the mount table's change can bring it.
    const auto attached = std::chrono::steady_clock::now();
    // The card must appear within ten seconds, long before the 30-second timer could refresh the
    // panel.
    ASSERT_TRUE(processUntil(10, [&] { return shows(*app, mount); })) << "no card for " << mount;
    EXPECT_LT(std::chrono::steady_clock::now() - attached, std::chrono::seconds(10));
    // The ejection runs as a separate copy of the program, so the running copy learns of it only
    // from the system.
    auto eject = std::async(std::launch::async, [&] { return CommandRunner::run(programPath(), {"--eject", mount}, 60); });
    ASSERT_TRUE(processUntil(60, [&] {
        // The wait ends only when both things are true: the ejecting process has finished and the
        // card is gone.
        return eject.wait_for(std::chrono::seconds(0)) == std::future_status::ready && !shows(*app, mount);
    }));
    const CommandResult result = eject.get();
    // The program's output is shown if the ejection did not succeed.
    EXPECT_EQ(result.status, 0) << std::string(result.output.begin(), result.output.end());
}

}  // namespace
}  // namespace vantrel::testing
