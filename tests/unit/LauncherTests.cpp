/*
 * Tests the program's entry point: how Launcher::modeFor maps argument lists to modes, how
 * Launcher::run behaves against FakeSystem ports with both streams captured in memory, how
 * StartupOptions::from reads its flags, and where the application module is looked for. The
 * remaining tests start the built vantrel binary through /usr/bin/env, each in a temporary folder
 * named with the test process id. Some of them first claim the single-instance channel with
 * instance::Server to see whether a launch hands over to it. Each mode is checked for exit status,
 * both streams and which fakes were called.
 */
#include "CaseNames.h"
#include "Skips.h"
#include "FakePorts.h"
#include "Launcher.h"
#include "platform/linux/InstallPaths.h"
#include "commands/CommandRunner.h"
#include "platform/linux/XdgLoginItems.h"
#include "platform/linux/InstanceChannel.h"
#include "startup/StartupOptions.h"
#include "text/L10n.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace vantrel {
namespace {

using Mode = Launcher::Mode;

// Matching is case-sensitive on the whole line. The list and login flags accept any trailing
// words; diagnose and eject need exactly one path, even one that looks like a flag; help and
// version stand alone. The application flags follow an optional leading snapshot flag and its one
// file, in any order.
TEST(Launcher, DispatchTable) {
    struct Case {
        std::vector<std::string> arguments;
        Mode mode;
    };
    const Case cases[] = {
        {{}, Mode::application},
        {{"--list"}, Mode::list},
        {{"--LIST"}, Mode::mistyped},
        {{"-list"}, Mode::mistyped},
        {{"--login-status"}, Mode::login},
        {{"--enable-login"}, Mode::login},
        {{"--refresh-login"}, Mode::login},
        {{"--diagnose", "/media/a"}, Mode::diagnose},
        {{"--diagnose", "-v"}, Mode::diagnose},  // a path, however odd
        {{"--eject", "/media/a"}, Mode::eject},
        {{"--help"}, Mode::help},
        {{"--version"}, Mode::version},
        {{"--preview"}, Mode::application},
        {{"--ui-check", "--preview"}, Mode::application},
        {{"--ui-preview"}, Mode::application},
        {{"--snapshot", "/tmp/a.png"}, Mode::application},
        {{"--snapshot-files", "-odd.png", "--preview", "--ui-check"}, Mode::application},
        // A snapshot flag alone is no snapshot: the application as without it.
        {{"--snapshot"}, Mode::application},
        {{"--snapshot-light"}, Mode::application},
        // The list and login modes ignore whatever follows them.
        {{"--list", "extra", "words"}, Mode::list},
        {{"--list", "--version"}, Mode::list},
        {{"--list", "--frobnicate"}, Mode::list},
        {{"--enable-login", "--list"}, Mode::login},
        {{"--refresh-login", "x", "y"}, Mode::login},
        {{"--login-status", "--eject", "/media/a"}, Mode::login},
        // A tool flag with the wrong number of arguments.
        {{"--diagnose"}, Mode::mistyped},
        {{"--diagnose", "/media/a", "more"}, Mode::mistyped},
        {{"--eject"}, Mode::mistyped},
        {{"--eject", "/media/a", "extra"}, Mode::mistyped},
        {{"--version", "extra"}, Mode::mistyped},
        {{"--help", "--list"}, Mode::mistyped},
        // Anything no mode takes where it stands.
        {{"/media/a", "--eject"}, Mode::mistyped},
        {{"--eject=/media/a"}, Mode::mistyped},
        {{"--unknown"}, Mode::mistyped},
        {{"--HELP"}, Mode::mistyped},
        {{"-h"}, Mode::mistyped},
        {{"list"}, Mode::mistyped},
        {{"--preview", "--help"}, Mode::mistyped},
        {{"--preview", "--snapshot", "/tmp/a.png"}, Mode::mistyped},
        {{"--preview", "--snapshot"}, Mode::mistyped},
        {{"--snapshot-other", "a.png"}, Mode::mistyped},
        {{"--snapshot-other"}, Mode::mistyped},
        {{"--snapshot", "a.png", "b.png"}, Mode::mistyped},
        {{"--snapshot", "a.png", "--verbose"}, Mode::mistyped},
    };
    for (const auto& c : cases) {
        std::string line;
        // The arguments are joined with spaces only to label a failing case.
        for (const auto& a : c.arguments) line += a + " ";
        EXPECT_EQ(Launcher::modeFor(c.arguments), c.mode) << line;
    }
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome run(const std::vector<std::string>& arguments, const SystemPorts& ports,
            const std::function<int()>& application = {}) {
    char *outBuffer = nullptr, *errBuffer = nullptr;
    size_t outSize = 0, errSize = 0;
    // Memory streams collect what Launcher::run writes, so standard output and standard error are
    // checked apart.
    std::FILE* out = open_memstream(&outBuffer, &outSize);
    std::FILE* err = open_memstream(&errBuffer, &errSize);
    int status = Launcher::run(arguments, ports, out, err, application);
    // The buffers and sizes are final only after fclose, so both streams are closed before
    // copying, and the buffers are freed afterwards.
    std::fclose(out);
    std::fclose(err);
    Outcome r{status, std::string(outBuffer, outSize), std::string(errBuffer, errSize)};
    free(outBuffer);
    free(errBuffer);
    return r;
}

TEST(Launcher, ListPrintsTheDrives) {
    testing::FakeSystem system;
    // No drives: an empty JSON array.
    EXPECT_EQ(run({"--list"}, system.ports).out, "[]\n");
    system.setExternalDisks({"disk4"});
    system.mount("/Volumes/Photos", "disk4s1", "disk4", "Photos", 3);
    Outcome r = run({"--list"}, system.ports);
    EXPECT_EQ(r.status, 0);
    // The JSON writer escapes slashes, so the path appears as \/Volumes\/Photos.
    EXPECT_NE(r.out.find("\"path\" : \"\\/Volumes\\/Photos\""), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    // Further words change nothing.
    for (const std::vector<std::string>& more :
         {std::vector<std::string>{"--list", "extra"}, {"--list", "--eject", "/Volumes/Photos"}}) {
        // Further words after --list change neither output nor status.
        Outcome again = run(more, system.ports);
        EXPECT_EQ(again.status, 0) << more[1];
        EXPECT_EQ(again.out, r.out) << more[1];
        EXPECT_EQ(again.err, "") << more[1];
    }
}

TEST(Launcher, ErrorsGoToStandardErrorWithStatusOne) {
    testing::FakeSystem system;
    // A failing list command becomes the drive.listUnavailable text on standard error and status
    // 1, with nothing on standard output.
    system.diskTools.listResult.status = 1;
    Outcome r = run({"--list"}, system.ports);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, L10n::text("drive.listUnavailable") + "\n");
}

// No arguments and the application's own flags start the application, and
// only they do.
TEST(Launcher, OnlyTheApplicationModeStartsTheApplication) {
    testing::FakeSystem system;
    // The application's return value, 7, becomes the exit status, and the application must start
    // exactly once.
    int started = 0;
    auto application = [&] {
        ++started;
        return 7;
    };
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--preview"}, {"--snapshot", "/tmp/a.png"}, {"--ui-check", "--preview"},
          {"--snapshot"}}) {
        started = 0;
        Outcome r = run(arguments, system.ports, application);
        EXPECT_EQ(r.status, 7);
        EXPECT_EQ(started, 1);
        EXPECT_EQ(r.out + r.err, "");
    }
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"--version"}, {"--list"}, {"--list", "--preview"},
          {"--login-status", "x"}}) {
        // The other modes end with status 0 without starting it, --list even with --preview after
        // it.
        started = 0;
        EXPECT_EQ(run(arguments, system.ports, application).status, 0) << arguments.front();
        EXPECT_EQ(started, 0) << arguments.front();
    }
    // A caller that has no application to start says so.
    Outcome none = run({}, system.ports);
    // With no callable given, the application mode ends with status 1 and app.modeUnavailable.
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, L10n::text("app.modeUnavailable", {L10n::appName()}) + "\n");
}

// A mistyped command line is never taken for another mode: one line on
// standard error, status 64, and nothing done (no ejection, no login
// change, no application).
TEST(Launcher, MistypedCommandLinesDoNothing) {
    // A wrong count names the flag; an unknown word is named when it is the first word no mode
    // accepts where it stands.
    const std::string unknown = "app.unknownArgument", count = "app.wrongArgumentCount";
    struct Case {
        std::vector<std::string> arguments;
        std::string key;
        std::string named;
    };
    const Case cases[] = {
        {{"--eject", "/Volumes/Photos", "extra"}, count, "--eject"},
        {{"--eject"}, count, "--eject"},
        {{"--diagnose", "/Volumes/Photos", "-v"}, unknown, "-v"},
        {{"--eject=/Volumes/Photos"}, unknown, "--eject=/Volumes/Photos"},
        {{"--diagnose"}, count, "--diagnose"},
        {{"--version", "now"}, count, "--version"},
        {{"--help", "--frobnicate"}, unknown, "--frobnicate"},
        {{"--frobnicate"}, unknown, "--frobnicate"},
        {{"--frobnicate", "--list"}, unknown, "--frobnicate"},
        {{"--preview", "--eject", "/Volumes/Photos"}, unknown, "--eject"},
        {{"--snapshot-sepia", "/tmp/a.png"}, unknown, "--snapshot-sepia"},
        {{"--snapshot-light", "/tmp/a.png", "--list"}, unknown, "--list"},
        {{"eject", "/Volumes/Photos"}, unknown, "eject"},
        {{"--bad\nline"}, unknown, "--bad\\x0aline"},
    };
    for (const auto& c : cases) {
        testing::FakeSystem system;
        system.setExternalDisks({"disk4"});
        system.mount("/Volumes/Photos", "disk4s1", "disk4", "Photos", 3);
        // Any eject call fails the test.
        system.diskTools.onEject = [&] { ADD_FAILURE() << "ejected"; };
        int started = 0;
        Outcome r = run(c.arguments, system.ports, [&] { return ++started; });
        const std::string line = c.arguments.front();
        EXPECT_EQ(r.status, Launcher::usageStatus) << line;
        EXPECT_EQ(r.out, "") << line;
        // The line break in --bad\nline is printed as \x0a, which keeps the message on one line.
        EXPECT_EQ(r.err, L10n::text(c.key, {c.named}) + "\n") << line;
        EXPECT_EQ(started, 0) << line;
        EXPECT_TRUE(system.loginItems.calls.empty()) << line;
    }
}

TEST(Launcher, HelpNamesEveryModeAndFlagOnItsOwnLine) {
    testing::FakeSystem system;
    Outcome r = run({"--help"}, system.ports);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, Launcher::usage());
    for (const char* flag :
         {"--list", "--diagnose MOUNT", "--eject MOUNT", "--login-status", "--enable-login", "--refresh-login",
          "--help", "--version", "--preview", "--ui-preview", "--ui-check", "--snapshot[-SCENE] FILE"}) {
        // Each flag must open a line after two spaces and be followed by a space, so a mention
        // elsewhere in the text does not count.
        EXPECT_NE(r.out.find(std::string("\n  ") + flag + " "), std::string::npos) << flag;
    }
}

// The version is the latest entry of debian/changelog, as the package has it.
TEST(Launcher, VersionIsTheProjectVersion) {
    // The changelog is read from the folder VANTREL_SOURCE_DIR names.
    std::ifstream changelog(std::filesystem::path(VANTREL_SOURCE_DIR) / "debian/changelog");
    std::string first;
    ASSERT_TRUE(std::getline(changelog, first));
    const std::string marker = "vantrel (";
    ASSERT_EQ(first.rfind(marker, 0), 0u) << first;
    // The version is the text between "vantrel (" and the first closing parenthesis of the first
    // line.
    const std::string version = first.substr(marker.size(), first.find(')') - marker.size());
    ASSERT_FALSE(version.empty()) << first;
    testing::FakeSystem system;
    Outcome r = run({"--version"}, system.ports);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "vantrel " + version + "\n");
    EXPECT_EQ(r.err, "");
}

TEST(Launcher, StartupOptionsFromTheCommandLine) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> snapshot;
        bool preview, uiCheck, light;
        std::string scene;
        bool regular, singleInstance;
    };
    // The first word is always the scene. A known snapshot flag there takes the next word as its
    // file, even a flag, while --preview, --ui-preview and --ui-check count wherever they stand.
    // Light is false only for the three dark snapshot flags. Single-instance is off with a
    // snapshot file, --ui-check or --ui-preview, and regular activation comes only with
    // --ui-preview.
    const Case cases[] = {
        {{}, std::nullopt, false, false, true, "", false, true},
        {{"--snapshot"}, std::nullopt, false, false, false, "--snapshot", false, true},
        {{"--snapshot", "/tmp/a.png"}, "/tmp/a.png", false, false, false, "--snapshot", false, false},
        {{"--snapshot-light", "/tmp/a.png"}, "/tmp/a.png", false, false, true, "--snapshot-light", false, false},
        {{"--snapshot-ready-dark", "x", "y"}, "x", false, false, false, "--snapshot-ready-dark", false, false},
        {{"--snapshot-storage-low", ""}, "", false, false, false, "--snapshot-storage-low", false, false},
        {{"--snapshot-writing", "w.png"}, "w.png", false, false, true, "--snapshot-writing", false, false},
        {{"--SNAPSHOT", "a.png"}, std::nullopt, false, false, true, "--SNAPSHOT", false, true},
        {{"a.png", "--snapshot"}, std::nullopt, false, false, true, "a.png", false, true},
        {{"--snapshot-other", "a.png"}, std::nullopt, false, false, true, "--snapshot-other", false, true},
        {{"--preview"}, std::nullopt, true, false, true, "--preview", false, true},
        {{"--ui-preview"}, std::nullopt, true, false, true, "--ui-preview", true, false},
        {{"x", "--ui-check"}, std::nullopt, false, true, true, "x", false, false},
        {{"--snapshot-files", "f.png", "--preview", "--ui-check"},
         "f.png",
         true,
         true,
         true,
         "--snapshot-files",
         false,
         false},
        {{"--snapshot-ready-dark", "--ui-preview"},
         "--ui-preview",
         true,
         false,
         false,
         "--snapshot-ready-dark",
         true,
         false},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.arguments) line += "[" + a + "] ";
        const StartupOptions o = StartupOptions::from(c.arguments);
        EXPECT_EQ(o.snapshot, c.snapshot) << line;
        EXPECT_EQ(o.preview, c.preview) << line;
        EXPECT_EQ(o.uiCheck, c.uiCheck) << line;
        EXPECT_EQ(o.lightSnapshot, c.light) << line;
        EXPECT_EQ(o.snapshotScene, c.scene) << line;
        EXPECT_EQ(o.regularActivation, c.regular) << line;
        EXPECT_EQ(o.singleInstance, c.singleInstance) << line;
    }
    // Every snapshot flag takes a path; only three are dark.
    for (auto flag : snapshotFlags) {
        const StartupOptions o = StartupOptions::from({std::string(flag), "p.png"});
        EXPECT_EQ(o.snapshot, "p.png") << flag;
        // --snapshot, --snapshot-ready-dark and --snapshot-storage-low are the dark ones; the rest
        // are light.
        const bool dark = flag == "--snapshot" || flag == "--snapshot-ready-dark" || flag == "--snapshot-storage-low";
        EXPECT_EQ(o.lightSnapshot, !dark) << flag;
    }
}

// The module is looked for beside the program (a build) and in lib/vantrel
// (lib/TRIPLE/vantrel in a multiarch /usr) beside its bin folder
// (installed), and nowhere else.
TEST(Launcher, ApplicationModuleLocations) {
    namespace fs = std::filesystem;
    // The process id keeps concurrent runs from sharing a folder.
    const fs::path root = fs::temp_directory_path() / ("vantrel-module-" + std::to_string(getpid()));
    // The last private folder for the bin folder is the installed location, and it must lie under
    // lib beside bin.
    const fs::path installed = InstallPaths::privateFolders(root / "bin").back();
    ASSERT_EQ(installed.lexically_relative(root).begin()->string(), "lib") << installed;
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    // Neither location holds the module yet.
    EXPECT_EQ(Launcher::applicationModule(root / "bin"), std::nullopt);
    // A folder named like the module is not accepted.
    fs::create_directories(installed / "vantrel-app.so");
    EXPECT_EQ(Launcher::applicationModule(root / "bin"), std::nullopt) << "a folder is no module";
    fs::remove(installed / "vantrel-app.so");
    std::ofstream(installed / "vantrel-app.so") << "x";
    EXPECT_EQ(Launcher::applicationModule(root / "bin"), installed / "vantrel-app.so");
    std::ofstream(root / "bin/vantrel-app.so") << "x";
    // With both present, the copy beside the program wins.
    EXPECT_EQ(Launcher::applicationModule(root / "bin"), root / "bin/vantrel-app.so");
    fs::remove_all(root);
}

// The real program in the application mode, with its own copy of the channel
// folder: a copy that serves takes the launch before any module is looked
// for; otherwise the module is loaded or the failure named.
TEST(Launcher, ApplicationModeHandsOverOrLoadsTheModule) {
    namespace fs = std::filesystem;
    // The built binary and its bundle sit beside this test's own executable.
    const fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path root = fs::temp_directory_path() / ("vantrel-start-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "run/vantrel");
    // Owner-only access; the no-display cases show that a folder open to other users draws a
    // remark.
    fs::permissions(root / "run/vantrel", fs::perms::owner_all, fs::perm_options::replace);
    fs::copy_file(here / "vantrel", root / "bin/vantrel");
    // Without the bundle the program aborts at once, as MissingStringTablesStopTheProgram shows.
    fs::copy(here / "Vantrel_VantrelCore.bundle", root / "bin/Vantrel_VantrelCore.bundle", fs::copy_options::recursive);
    const fs::path channel = root / "run/vantrel";

    // The arguments go after env's variable settings and the copied binary, so the program uses
    // this runtime folder and the offscreen platform.
    auto launch = [&](std::vector<std::string> arguments) {
        // Off screen: a display is there to open, as far as the program can tell.
        arguments.insert(arguments.begin(), {"XDG_RUNTIME_DIR=" + (root / "run").string(), "QT_QPA_PLATFORM=offscreen",
                                             (root / "bin/vantrel").string()});
        return CommandRunner::run("/usr/bin/env", arguments, 30);
    };
    // What a serving copy received: the number of whole messages.
    auto received = [](instance::Server& server) {
        int messages = 0;
        // Each connection is read once and closed; only whole messages count.
        for (int fd : server.accept()) {
            if (server.read(fd) == instance::Server::Reading::message) ++messages;
            server.close(fd);
        }
        return messages;
    };

    {
        // The test holds the channel, so every launch that is not exempt should hand over to it
        // and end.
        auto server = instance::Server::claim(channel);
        ASSERT_TRUE(server);
        // A snapshot flag without its file is an ordinary launch.
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{}, {"--preview"}, {"--snapshot"}, {"--snapshot-storage-low"}}) {
            CommandResult r = launch(arguments);
            EXPECT_EQ(r.status, 0) << r.error;
            EXPECT_EQ(r.output + r.error, "");
            // Each of these launches sends exactly one message and ends silently with status 0.
            EXPECT_EQ(received(*server), 1);
        }
        // Exempt launches never hand over; this copy has no module.
        CommandResult r = launch({"--ui-check"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.error.find("cannot find the application: vantrel-app.so is neither in " +
                                (root / "bin").string()),
                  std::string::npos)
            << r.error;
        EXPECT_EQ(received(*server), 0);
    }
    // No copy serves now; the socket of the one that ended is refused.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{AF_UNIX, {}};
    std::strcpy(address.sun_path, instance::socketPath(channel).c_str());
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    // A module that cannot be loaded, where an installed program has it.
    const fs::path installed = InstallPaths::privateFolders(root / "bin").back();
    fs::create_directories(installed);
    // An installed module that is not a library makes loading fail, and the failure is named.
    std::ofstream(installed / "vantrel-app.so") << "not a library";
    CommandResult broken = launch({});
    EXPECT_EQ(broken.status, 1);
    EXPECT_EQ(broken.output, "");
    EXPECT_NE(broken.error.find("cannot load the application: " + (installed / "vantrel-app.so").string()),
              std::string::npos)
        << broken.error;
    fs::remove_all(root);
}

// What a serving copy received: the number of whole messages.
int messagesReceived(instance::Server& server) {
    int messages = 0;
    for (int fd : server.accept()) {
        if (server.read(fd) == instance::Server::Reading::message) ++messages;
        server.close(fd);
    }
    return messages;
}

// The real program, without a display, in a runtime folder of its own.
CommandResult launchBare(const std::filesystem::path& runtime, std::vector<std::string> arguments) {
    const auto here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    // env -u removes the display variables, so the program finds no display of either kind.
    arguments.insert(arguments.begin(), {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                         "XDG_RUNTIME_DIR=" + runtime.string(), (here / "vantrel").string()});
    return CommandRunner::run("/usr/bin/env", arguments, 30);
}

// With a copy serving the channel or without one, a mistyped line ends with
// status 64 and one line on standard error: no message reaches the running
// copy, no application starts (here it would fail for want of a display),
// no picture is drawn.
TEST(Launcher, TheProgramRefusesMistypedLinesWithOrWithoutARunningCopy) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("vantrel-mistyped-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "run/vantrel");
    fs::permissions(root / "run/vantrel", fs::perms::owner_all, fs::perm_options::replace);
    const std::string png = (root / "a.png").string();
    const std::vector<std::vector<std::string>> lines = {
        {"--eject", "/nowhere", "extra"},  {"--eject"}, {"--diagnose", "/nowhere", "-v"}, {"--eject=/nowhere"},
        {"--frobnicate"},                  {"--snapshot-sepia", png},   {"--snapshot-light", png, "extra"},
        {"--preview", "--snapshot", png},  {"list"},    {"--version", "extra"},
    };
    // Each line runs once with a copy serving the channel and once without.
    for (const bool running : {true, false}) {
        std::unique_ptr<instance::Server> server;
        if (running) {
            server = instance::Server::claim(root / "run/vantrel");
            ASSERT_TRUE(server);
        }
        for (const auto& line : lines) {
            const CommandResult r = launchBare(root / "run", line);
            EXPECT_EQ(r.status, Launcher::usageStatus) << line.front() << (running ? " with a copy running" : "");
            EXPECT_EQ(r.output, "") << line.front();
            // Exactly one line on standard error, pointing to vantrel --help.
            EXPECT_EQ(std::count(r.error.begin(), r.error.end(), '\n'), 1) << r.error;
            EXPECT_NE(r.error.find("vantrel --help"), std::string::npos) << r.error;
        }
        if (server) {
            // The serving copy received nothing.
            EXPECT_EQ(messagesReceived(*server), 0);
        }
        // No snapshot file was written either.
        EXPECT_FALSE(fs::exists(png));
    }
    fs::remove_all(root);
}

// Without a display the application says why and ends with status 1 (Qt
// itself would abort); a single-instance folder that another user holds is
// named on standard error first, since this copy then runs on its own.
struct NoDisplayCase {
    const char* name;
    std::vector<std::string> arguments;
    // Makes the single-instance folder; says why it cannot be made here, if so.
    std::function<std::optional<std::string>(const std::filesystem::path&)> channel;
    std::string said;
};

const std::vector<NoDisplayCase>& noDisplayCases() {
    namespace fs = std::filesystem;
    // Builds a channel maker for a mode and an owner. Giving the folder to another owner needs
    // chown, which fails without root, and that failure becomes the reason to skip.
    auto folder = [](fs::perms mode, uid_t owner) {
        return [mode, owner](const fs::path& at) -> std::optional<std::string> {
            fs::create_directories(at);
            fs::permissions(at, mode, fs::perm_options::replace);
            if (owner != ::geteuid() && ::chown(at.c_str(), owner, owner) != 0)
                return "giving a folder to another user needs root";
            return std::nullopt;
        };
    };
    // Static, so the parameter range and every test instance index the same cases.
    static const std::vector<NoDisplayCase> cases = {
        {"the application", {}, folder(fs::perms::owner_all, ::geteuid()), ""},
        {"the UI check", {"--ui-check"}, folder(fs::perms::owner_all, ::geteuid()), ""},
        {"a folder open to others", {"--preview"}, folder(fs::perms::owner_all | fs::perms::others_exec, ::geteuid()),
         "is open to other users"},
        {"another user's folder", {}, folder(fs::perms::owner_all, 65534), "belongs to another user (uid 65534)"},
    };
    return cases;
}

class WithoutADisplay : public ::testing::TestWithParam<std::size_t> {};

TEST_P(WithoutADisplay, TheApplicationSaysWhyAndEnds) {
    namespace fs = std::filesystem;
    const NoDisplayCase& c = noDisplayCases()[GetParam()];
    const fs::path root = fs::temp_directory_path() / ("vantrel-nodisplay-" + std::to_string(getpid()));
    fs::remove_all(root);
    // The message names both variables, in every language.
    auto saysNoDisplay = [](const std::string& line) {
        return line.find("DISPLAY") != std::string::npos && line.find("WAYLAND_DISPLAY") != std::string::npos;
    };
    const fs::path runtime = root / "run";
    // When the folder cannot be made as the case needs, the case is skipped rather than failed.
    if (const auto why = c.channel(runtime / "vantrel")) {
        fs::remove_all(root);
        VANTREL_SKIP() << *why;
    }
    const CommandResult r = launchBare(runtime, c.arguments);
    EXPECT_EQ(r.status, 1) << r.error;
    EXPECT_EQ(r.output, "");
    // Takes the last line: rfind starts before the final line break, and with no earlier break
    // npos+1 wraps to 0, giving the whole text. For "a\nb\n", size 4, it searches from index 2,
    // finds the break at 1 and yields "b\n".
    const std::string last = r.error.substr(r.error.rfind('\n', r.error.size() - 2) + 1);
    EXPECT_TRUE(saysNoDisplay(last)) << r.error;
    if (c.said.empty()) {
        // With a usable folder nothing else is printed.
        EXPECT_EQ(r.error, last) << "one line";
    } else {
        // Otherwise the folder remark opens standard error, before the display message.
        EXPECT_EQ(r.error.find("vantrel: the single-instance folder " + (runtime / "vantrel").string() + " " + c.said),
                  0u)
            << r.error;
    }
    fs::remove_all(root);
}

// One instance per case, named from the case name through caseName.
INSTANTIATE_TEST_SUITE_P(Launcher, WithoutADisplay, ::testing::Range<std::size_t>(0, noDisplayCases().size()),
                         [](const auto& info) { return testing::caseName(noDisplayCases()[info.param].name); });

TEST(Launcher, LoginModes) {
    using testing::FakeLoginItems;
    struct Case {
        const char* flag;
        int before;
        int afterRegister;
        std::vector<std::string> calls;
        const char* printed;
        int status;
    };
    // --login-status only reads, printing unknown for a state it has no name for. --enable-login
    // registers only from notRegistered or notFound, and --refresh-login unregisters first when an
    // entry is there. Status is 2 whenever the final state is requiresApproval, else 0.
    const Case cases[] = {
        {"--login-status", LoginItems::requiresApproval, 1, {}, "requiresApproval", 0},
        {"--login-status", 7, 1, {}, "unknown", 0},
        {"--enable-login", LoginItems::enabled, 1, {}, "enabled", 0},
        {"--enable-login", LoginItems::requiresApproval, 1, {}, "requiresApproval", 2},
        {"--enable-login", LoginItems::notRegistered, LoginItems::enabled, {"register"}, "enabled", 0},
        {"--enable-login", LoginItems::notFound, LoginItems::requiresApproval, {"register"}, "requiresApproval", 2},
        {"--refresh-login", LoginItems::notRegistered, LoginItems::enabled, {"register"}, "enabled", 0},
        {"--refresh-login", LoginItems::enabled, LoginItems::enabled, {"unregister", "register"}, "enabled", 0},
        {"--refresh-login", LoginItems::requiresApproval, LoginItems::requiresApproval, {"unregister", "register"},
         "requiresApproval", 2},
    };
    auto printed = [](const std::string& status) {
        // The fake's bundle path, with slashes escaped by the JSON writer.
        return "{\n  \"bundlePath\" : \"\\/Applications\\/Vantrel.app\",\n  \"status\" : \"" + status + "\"\n}\n";
    };
    // Words after the flag, even other flags, change nothing.
    const std::vector<std::string> further[] = {{}, {"extra"}, {"--frobnicate", "--eject", "/Volumes/Photos"}};
    for (const auto& c : cases) {
        for (const auto& more : further) {
            testing::FakeSystem system;
            system.loginItems.state = c.before;
            system.loginItems.afterRegister = c.afterRegister;
            std::vector<std::string> arguments{c.flag};
            arguments.insert(arguments.end(), more.begin(), more.end());
            Outcome r = run(arguments, system.ports);
            const std::string line = std::string(c.flag) + " from " + std::to_string(c.before) + " +" +
                                     std::to_string(more.size());
            EXPECT_EQ(r.status, c.status) << line;
            EXPECT_EQ(system.loginItems.calls, c.calls) << line;
            EXPECT_EQ(r.out, printed(c.printed)) << line;
            EXPECT_EQ(r.err, "") << line;
        }
    }
    testing::FakeSystem refused;
    // A refused registration ends with status 1 and the system's error text on standard error.
    refused.loginItems.refuse = true;
    Outcome r = run({"--enable-login"}, refused.ports);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Operation not permitted"), std::string::npos) << r.err;
}

TEST(Launcher, DiagnoseAndEjectModes) {
    testing::FakeSystem system;
    system.setExternalDisks({"disk4"});
    system.mount("/Volumes/Photos", "disk4s1", "disk4", "Photos", 3);
    // lsof field output: p, c and u for the process, a line break, then f, a, t and n for one open
    // file, each field ended by a NUL.
    const std::string field = std::string("p77") + '\0' + "cvim" + '\0' + "u501" + '\0' + "\nf4" + '\0' + "aw" +
                              '\0' + "tREG" + '\0' + "n/Volumes/Photos/a" + '\0';
    system.openFiles.results["/Volumes/Photos"] = CommandResult{0, field, "", false};

    // A trailing slash on the mount path is accepted.
    Outcome diagnosed = run({"--diagnose", "/Volumes/Photos/"}, system.ports);
    EXPECT_EQ(diagnosed.status, 0);
    auto files = nlohmann::json::parse(diagnosed.out);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]["pid"], 77);
    EXPECT_EQ(files[0]["access"], "w");

    // A path inside the volume is not a mount path, so eject refuses with drive.notMounted.
    Outcome inside = run({"--eject", "/Volumes/Photos/DCIM"}, system.ports);
    EXPECT_EQ(inside.status, 1);
    EXPECT_EQ(inside.out, "");
    EXPECT_EQ(inside.err, L10n::text("drive.notMounted") + "\n");

    // A busy refusal gives status 2, and the JSON's rawMessage holds the refusal text.
    system.diskTools.ejectResult = CommandResult{1, "", "umount: \\/Volumes\\/Photos: target is busy.\n", false};
    Outcome blocked = run({"--eject", "/Volumes/Photos"}, system.ports);
    EXPECT_EQ(blocked.status, 2);
    EXPECT_EQ(nlohmann::json::parse(blocked.out)["rawMessage"], system.diskTools.ejectResult.text());

    system.diskTools.ejectResult = CommandResult{};
    // The eject call unmounts the volume, so success prints EJECTED.
    system.diskTools.onEject = [&] { system.volumes.paths.clear(); };
    Outcome ejected = run({"--eject", "/Volumes/Photos"}, system.ports);
    EXPECT_EQ(ejected.status, 0);
    EXPECT_EQ(ejected.out, "EJECTED\n");
}

// The open files stay the whole of standard output and the status stays 0;
// what limited the scan is said on standard error, each remark once.
TEST(Launcher, DiagnoseTellsWhatLimitedTheScan) {
    const std::string field = std::string("p77") + '\0' + "cvim" + '\0' + "u501" + '\0' + "\nf4" + '\0' + "aw" +
                              '\0' + "tREG" + '\0' + "n/Volumes/Photos/a" + '\0';
    const std::string timedOut = L10n::text("diagnosis.timedOut") + "\n";
    const std::string unseen = L10n::text("diagnosis.inaccessibleFiles") + "\n";
    const std::string changed = L10n::text("drive.removedOrChanged") + "\n";
    const std::string vanished = "lsof: status error on /Volumes/Photos: No such file or directory\n";

    // lsof's answer, after which the test may unmount the volume.
    struct Scanner : testing::FakeOpenFileTools {
        // Runs after the canned result is taken, so a change it makes looks as if it happened
        // during the scan.
        std::function<void()> afterScan;
        CommandResult listOpenFiles(const std::string& mountPath, double timeout) const override {
            CommandResult r = FakeOpenFileTools::listOpenFiles(mountPath, timeout);
            if (afterScan) afterScan();
            return r;
        }
    };
    struct Case {
        const char* name;
        CommandResult scan;
        bool unmountedDuringScan;
        std::string err;
        size_t files;
    };
    // Status 1 with no output means nothing is open and nothing is remarked; status 2 means some
    // files were out of sight; a timed-out scan keeps the file it found.
    const Case cases[] = {
        {"complete, as root", {0, field, "", false}, false, "", 1},
        {"nothing open, as root", {1, "", "", false}, false, "", 0},
        {"timed out", {SIGTERM, field, "", true}, false, timedOut, 1},
        {"lsof could not read everything", {2, "", "", false}, false, unseen, 0},
        {"unmounted during the scan", {1, "", vanished, false}, true, changed, 0},
    };
    for (const auto& c : cases) {
        testing::FakeSystem system;
        system.setExternalDisks({"disk4"});
        system.mount("/Volumes/Photos", "disk4s1", "disk4", "Photos", 3);
        Scanner scanner;
        scanner.results["/Volumes/Photos"] = c.scan;
        // A device number other than the 3 it was mounted with makes the mount path a different
        // file system after the scan, which is reported as a changed drive.
        if (c.unmountedDuringScan) scanner.afterScan = [&] { system.volumes.deviceNumbers["/Volumes/Photos"] = 1; };
        const SystemPorts ports{system.diskTools,     system.arbitration, system.volumes,   system.administrator,
                                scanner,              system.processes,   system.loginItems,
                                system.indexing,      system.previewServices};
        Outcome r = run({"--diagnose", "/Volumes/Photos"}, ports);
        // The status stays 0 in every case.
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(nlohmann::json::parse(r.out).size(), c.files) << c.name;
    }
}

// A program whose string tables are missing stops at once and says why.
TEST(Launcher, MissingStringTablesStopTheProgram) {
    const auto here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const auto alone = std::filesystem::temp_directory_path() / ("vantrel-alone-" + std::to_string(getpid()));
    std::filesystem::create_directories(alone);
    // Only the binary is copied, without its string bundle.
    std::filesystem::copy_file(here / "vantrel", alone / "vantrel");
    CommandResult r = CommandRunner::run((alone / "vantrel").string(), {"--eject", "/nowhere"}, 30);
    std::filesystem::remove_all(alone);
    // The program aborts, SIGABRT being the runner's status, and names the missing bundle.
    EXPECT_EQ(r.status, SIGABRT);
    EXPECT_NE(r.error.find("unable to find bundle named Vantrel_VantrelCore"), std::string::npos) << r.error;
    EXPECT_EQ(r.output, "");
}

// The real autostart entry in a temporary configuration folder, for a
// program whose path holds every character the entry must quote.
TEST(Launcher, XdgAutostartEntry) {
    const auto root = std::filesystem::temp_directory_path() / ("vantrel-config-" + std::to_string(getpid()));
    const auto config = root / "config";
    std::filesystem::remove_all(root);
    // The entry goes under XDG_CONFIG_HOME, set here to a temporary folder and unset at the end.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // The path holds quotes, $HOME and a percent sign, all of which the Exec line must protect.
    const std::filesystem::path program = root / "odd \"place\"/$HOME/100%/vantrel";
    std::filesystem::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // The real XDG login items for that program, with fakes for every other port.
    XdgLoginItems items(program);
    testing::FakeSystem fakes;
    SystemPorts ports{fakes.diskTools, fakes.arbitration, fakes.volumes, fakes.administrator,
                      fakes.openFiles,  fakes.processes,   items,
                      fakes.indexing,   fakes.previewServices};
    auto statusOf = [](const Outcome& r) { return nlohmann::json::parse(r.out)["status"].get<std::string>(); };

    Outcome before = run({"--login-status"}, ports);
    EXPECT_EQ(statusOf(before), "notRegistered");
    // The reported bundlePath is the program's folder.
    EXPECT_EQ(nlohmann::json::parse(before.out)["bundlePath"], program.parent_path().string());

    Outcome enabled = run({"--enable-login"}, ports);
    EXPECT_EQ(enabled.status, 0) << enabled.err;
    EXPECT_EQ(statusOf(enabled), "enabled");
    std::ifstream entry(config / "autostart/vantrel.desktop");
    std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
    // A session checks that the program exists before it expands %%, so the
    // path goes to a shell as its $0; the percent sign stays outside quotes.
    EXPECT_NE(text.find(R"(Exec="/bin/sh" -c "exec \\"\\$0\\"" ")" + root.string() +
                        R"(/odd \\"place\\"/\\$HOME/100"%%"/vantrel")" + "\n"),
              std::string::npos)
        << text;

    // Hidden=true marks the entry as switched off by the user; enabling then leaves it alone and
    // reports requiresApproval.
    std::ofstream(config / "autostart/vantrel.desktop", std::ios::app) << "Hidden=true\n";
    Outcome hidden = run({"--enable-login"}, ports);
    EXPECT_EQ(hidden.status, 2) << "switched off by the user: left as it is";
    EXPECT_EQ(statusOf(hidden), "requiresApproval");

    // Refreshing unregisters and registers again, so the hidden entry is replaced and the state is
    // enabled with status 0.
    Outcome refreshed = run({"--refresh-login"}, ports);
    EXPECT_EQ(refreshed.status, 0);
    EXPECT_EQ(statusOf(refreshed), "enabled");

    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace vantrel
