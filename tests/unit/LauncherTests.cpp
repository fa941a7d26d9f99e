#include "FakePorts.h"
#include "Launcher.h"
#include "commands/CommandRunner.h"
#include "platform/linux/XdgLoginItems.h"
#include "text/L10n.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <fstream>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace vantrel {
namespace {

using Mode = Launcher::Mode;

TEST(Launcher, DispatchTable) {
    struct Case {
        std::vector<std::string> arguments;
        Mode mode;
    };
    const Case cases[] = {
        {{}, Mode::application},
        {{"--list"}, Mode::list},
        {{"--list", "extra", "words"}, Mode::list},
        {{"--LIST"}, Mode::application},
        {{"-list"}, Mode::application},
        {{"--login-status"}, Mode::login},
        {{"--enable-login", "--list"}, Mode::login},
        {{"--refresh-login", "x", "y"}, Mode::login},
        {{"--diagnose"}, Mode::application},
        {{"--diagnose", "/media/a"}, Mode::diagnose},
        {{"--diagnose", "/media/a", "more"}, Mode::application},
        {{"--eject", "/media/a"}, Mode::eject},
        {{"--eject"}, Mode::application},
        {{"/media/a", "--eject"}, Mode::application},
        {{"--unknown"}, Mode::application},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.arguments) line += a + " ";
        EXPECT_EQ(Launcher::modeFor(c.arguments), c.mode) << line;
    }
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome run(const std::vector<std::string>& arguments, const SystemPorts& ports) {
    char *outBuffer = nullptr, *errBuffer = nullptr;
    size_t outSize = 0, errSize = 0;
    std::FILE* out = open_memstream(&outBuffer, &outSize);
    std::FILE* err = open_memstream(&errBuffer, &errSize);
    int status = Launcher::run(arguments, ports, out, err);
    std::fclose(out);
    std::fclose(err);
    Outcome r{status, std::string(outBuffer, outSize), std::string(errBuffer, errSize)};
    free(outBuffer);
    free(errBuffer);
    return r;
}

TEST(Launcher, ListPrintsTheDrives) {
    testing::FakeSystem system;
    EXPECT_EQ(run({"--list"}, system.ports).out, "[]\n");
    system.setExternalDisks({"disk4"});
    system.mount("/Volumes/Photos", "disk4s1", "disk4", "Photos", 3);
    Outcome r = run({"--list", "ignored"}, system.ports);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\"path\" : \"\\/Volumes\\/Photos\""), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(Launcher, ErrorsGoToStandardErrorWithStatusOne) {
    testing::FakeSystem system;
    system.diskTools.listResult.status = 1;
    Outcome r = run({"--list"}, system.ports);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, L10n::text("drive.listUnavailable") + "\n");
}

TEST(Launcher, ApplicationModeIsNotInThisVersion) {
    testing::FakeSystem system;
    Outcome r = run({}, system.ports);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.err.empty());
}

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
    for (const auto& c : cases) {
        testing::FakeSystem system;
        system.loginItems.state = c.before;
        system.loginItems.afterRegister = c.afterRegister;
        Outcome r = run({c.flag, "ignored"}, system.ports);
        EXPECT_EQ(r.status, c.status) << c.flag << " from " << c.before;
        EXPECT_EQ(system.loginItems.calls, c.calls) << c.flag << " from " << c.before;
        EXPECT_EQ(r.out, std::string("{\n  \"bundlePath\" : \"\\/Applications\\/Vantrel.app\",\n  \"status\" : \"") +
                             c.printed + "\"\n}\n");
    }
    testing::FakeSystem refused;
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
    const std::string field = std::string("p77") + '\0' + "cvim" + '\0' + "u501" + '\0' + "\nf4" + '\0' + "aw" +
                              '\0' + "tREG" + '\0' + "n/Volumes/Photos/a" + '\0';
    system.openFiles.results["/Volumes/Photos"] = CommandResult{0, field, "", false};

    Outcome diagnosed = run({"--diagnose", "/Volumes/Photos/"}, system.ports);
    EXPECT_EQ(diagnosed.status, 0);
    auto files = nlohmann::json::parse(diagnosed.out);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]["pid"], 77);
    EXPECT_EQ(files[0]["access"], "w");

    Outcome inside = run({"--eject", "/Volumes/Photos/DCIM"}, system.ports);
    EXPECT_EQ(inside.status, 1);
    EXPECT_EQ(inside.out, "");
    EXPECT_EQ(inside.err, L10n::text("drive.notMounted") + "\n");

    system.diskTools.ejectResult = CommandResult{1, "", "umount: \\/Volumes\\/Photos: target is busy.\n", false};
    Outcome blocked = run({"--eject", "/Volumes/Photos"}, system.ports);
    EXPECT_EQ(blocked.status, 2);
    EXPECT_EQ(nlohmann::json::parse(blocked.out)["rawMessage"], system.diskTools.ejectResult.text());

    system.diskTools.ejectResult = CommandResult{};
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
        if (c.unmountedDuringScan) scanner.afterScan = [&] { system.volumes.deviceNumbers["/Volumes/Photos"] = 1; };
        const SystemPorts ports{system.diskTools,     system.arbitration, system.volumes,   system.administrator,
                                scanner,              system.processes,   system.loginItems,
                                system.indexing,      system.previewServices};
        Outcome r = run({"--diagnose", "/Volumes/Photos"}, ports);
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
    std::filesystem::copy_file(here / "vantrel", alone / "vantrel");
    CommandResult r = CommandRunner::run((alone / "vantrel").string(), {"--eject", "/nowhere"}, 30);
    std::filesystem::remove_all(alone);
    EXPECT_EQ(r.status, SIGABRT);
    EXPECT_NE(r.error.find("unable to find bundle named Vantrel_VantrelCore"), std::string::npos) << r.error;
    EXPECT_EQ(r.output, "");
}

// The real autostart entry in a temporary configuration folder.
TEST(Launcher, XdgAutostartEntry) {
    const auto config = std::filesystem::temp_directory_path() / ("vantrel-config-" + std::to_string(getpid()));
    std::filesystem::remove_all(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const std::string program = "/opt/odd \"place\"/$HOME/100%/vantrel";
    XdgLoginItems items(std::filesystem::path{program});
    testing::FakeSystem fakes;
    SystemPorts ports{fakes.diskTools, fakes.arbitration, fakes.volumes, fakes.administrator,
                      fakes.openFiles,  fakes.processes,   items,
                      fakes.indexing,   fakes.previewServices};
    auto statusOf = [](const Outcome& r) { return nlohmann::json::parse(r.out)["status"].get<std::string>(); };

    Outcome before = run({"--login-status"}, ports);
    EXPECT_EQ(statusOf(before), "notRegistered");
    EXPECT_EQ(nlohmann::json::parse(before.out)["bundlePath"], "/opt/odd \"place\"/$HOME/100%");

    Outcome enabled = run({"--enable-login"}, ports);
    EXPECT_EQ(enabled.status, 0);
    EXPECT_EQ(statusOf(enabled), "enabled");
    std::ifstream entry(config / "autostart/vantrel.desktop");
    std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Exec=\"/opt/odd \\\\\"place\\\\\"/\\\\$HOME/100%%/vantrel\"\n"), std::string::npos) << text;

    std::ofstream(config / "autostart/vantrel.desktop", std::ios::app) << "Hidden=true\n";
    Outcome hidden = run({"--enable-login"}, ports);
    EXPECT_EQ(hidden.status, 2) << "switched off by the user: left as it is";
    EXPECT_EQ(statusOf(hidden), "requiresApproval");

    Outcome refreshed = run({"--refresh-login"}, ports);
    EXPECT_EQ(refreshed.status, 0);
    EXPECT_EQ(statusOf(refreshed), "enabled");

    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(config);
}

}  // namespace
}  // namespace vantrel
