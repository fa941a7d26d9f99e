#include "commands/CommandRunner.h"
#include "platform/macos/OsascriptShell.h"
#include "commands/ScriptQuoting.h"
#include "platform/linux/LinuxOpenFileTools.h"
#include "platform/linux/PkexecShell.h"
#include "platform/linux/ScanHelper.h"
#include "service/OpenFileScan.h"
#include "text/L10n.h"
#include "text/VantrelError.h"

#include "ErrorText.h"
#include "FakePorts.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace vantrel {
namespace {

using testing::errorOf;

std::string helper(const char* name) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

class Osascript : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("FAKE_OSASCRIPT"); }
    OsascriptShell shell{helper("FakeOsascript")};
};

TEST_F(Osascript, RunsTheLineOnceAuthorised) {
    setenv("FAKE_OSASCRIPT", "run", 1);
    const std::string path = "/Volumes/it's \"here\"\n$(boom)";
    CommandResult r = shell.runPrivileged("printf '%s' " + ScriptQuoting::shell(path));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, path);
}

TEST_F(Osascript, CancelAndRefusalBecomeTheirErrors) {
    setenv("FAKE_OSASCRIPT", "cancel", 1);
    EXPECT_EQ(errorOf([&] { shell.runPrivileged("true"); }), L10n::text("authorization.cancelled"));
    setenv("FAKE_OSASCRIPT", "fail", 1);
    EXPECT_EQ(errorOf([&] { shell.runPrivileged("true"); }), L10n::text("authorization.denied"));
    setenv("FAKE_OSASCRIPT", "run", 1);
    EXPECT_EQ(errorOf([&] { shell.runPrivileged("exit 4"); }), L10n::text("authorization.denied"));
}

TEST(Pkexec, ExitCodesOfThePromptMapToTheirErrors) {
    auto dir = std::filesystem::temp_directory_path() / ("vantrel-pkexec-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string fake = (dir / "pkexec").string();
    // Runs the command unless PKEXEC_ANSWER names the prompt's exit code.
    std::ofstream(fake) << "#!/bin/sh\n[ -n \"$PKEXEC_ANSWER\" ] && exit \"$PKEXEC_ANSWER\"\nexec \"$@\"\n";
    chmod(fake.c_str(), 0755);

    PkexecShell user(fake, "/bin/sh", false);
    EXPECT_EQ(user.runPrivileged("printf ok").output, "ok");
    setenv("PKEXEC_ANSWER", "126", 1);
    EXPECT_EQ(errorOf([&] { user.runPrivileged("true"); }), L10n::text("authorization.cancelled"));
    setenv("PKEXEC_ANSWER", "127", 1);
    EXPECT_EQ(errorOf([&] { user.runPrivileged("true"); }), L10n::text("authorization.denied"));

    // An administrator needs no prompt: the fake would refuse, the line runs.
    PkexecShell admin(fake, "/bin/sh", true);
    EXPECT_EQ(admin.runPrivileged("printf direct").output, "direct");
    unsetenv("PKEXEC_ANSWER");
    std::filesystem::remove_all(dir);
}

// A folder of stand-in programs, written as shell scripts.
class Scripts {
public:
    Scripts() : dir_(std::filesystem::temp_directory_path() / ("vantrel-scan-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(dir_);
    }
    ~Scripts() { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& body) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path) << "#!/bin/sh\n" << body;
        chmod(path.c_str(), 0755);
        return path;
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

// With a helper, the scan asks pkexec to run exactly the helper and the
// mount path, so the polkit action that names the helper decides; the
// shell line is only what a build without the helper runs.
TEST(Pkexec, TheScanRunsTheHelperWithTheMountPathAlone) {
    Scripts scripts;
    const std::string pkexec =
        scripts.write("pkexec", "[ -n \"$PKEXEC_ANSWER\" ] && exit \"$PKEXEC_ANSWER\"\nprintf 'pkexec|' ; exec \"$@\"\n");
    const std::string helper = scripts.write("vantrel-open-files", "printf 'helper'; printf '|%s' \"$@\"\n");
    const std::string mount = "/media/u/it's \"$(here)\"\n-x";

    const PkexecShell user(pkexec, "/bin/sh", false, helper);
    EXPECT_EQ(user.scanOpenFiles(mount, "printf shell").output, "pkexec|helper|" + mount);
    const PkexecShell admin(pkexec, "/bin/sh", true, helper);
    EXPECT_EQ(admin.scanOpenFiles(mount, "printf shell").output, "helper|" + mount);
    const PkexecShell uninstalled(pkexec, "/bin/sh", false);
    EXPECT_EQ(uninstalled.scanOpenFiles(mount, "printf shell").output, "pkexec|shell");

    setenv("PKEXEC_ANSWER", "126", 1);
    EXPECT_EQ(errorOf([&] { user.scanOpenFiles(mount, "true"); }), L10n::text("authorization.cancelled"));
    unsetenv("PKEXEC_ANSWER");
    // The helper refusing the path is no authorisation either.
    const PkexecShell refusing(pkexec, "/bin/sh", false, scripts.write("refuses", "exit 65\n"));
    EXPECT_EQ(errorOf([&] { refusing.scanOpenFiles(mount, "true"); }), L10n::text("authorization.denied"));
    // A helper ended before it answered gave no list: never an empty one.
    for (const bool root : {false, true}) {
        const PkexecShell killed(pkexec, "/bin/sh", root, scripts.write("killed", "kill -KILL $$\n"));
        EXPECT_EQ(errorOf([&] { killed.scanOpenFiles(mount, "true"); }), L10n::text("diagnosis.unreadable"));
    }
}

// The helper searches only the volume of a listed drive, exactly as the
// mount table has it, and answers for the whole drive in the form the core
// reads: the fields, what else uses the drive, and how the search ended.
TEST(ScanHelper, SearchesOnlyADrivesVolume) {
    testing::FakeSystem system;
    system.setExternalDisks({"disk4"});
    const std::string mount = "/Volumes/it's \"here\"";
    system.mount(mount, "disk4s1", "disk4", "Here", 3);
    system.mount("/Volumes/Other", "disk4s2", "disk4", "Other", 4);
    system.volumes.paths.insert(system.volumes.paths.begin(), "/");
    // Something mounted where drives are, whose source is no drive (a bind
    // mount of / put there): the listing does not have it.
    system.volumes.paths.push_back("/Volumes/Root");
    DriveHolders holders;
    holders.result = CommandResult{0, std::string("p7\0cvim\0u0\0\nf3\0aw\0tREG\0n/elsewhere/a\0\n", 38), "", false};
    holders.uses = {DriveUse{"drive.use.swapFile", {"/Volumes/Other/swap file\n"}}};
    system.openFiles.driveScan = holders;

    const struct {
        std::vector<std::string> arguments;
        int status;
    } refused[] = {
        {{}, ScanHelper::usageError},
        {{mount, mount}, ScanHelper::usageError},
        {{"/"}, ScanHelper::refusedPath},                                // mounted, but no drive's
        {{"/Volumes/Root"}, ScanHelper::refusedPath},                    // where drives are, but no drive's
        {{"/Volumes/Gone"}, ScanHelper::refusedPath},                    // a drive's place, nothing mounted
        {{mount + "/"}, ScanHelper::refusedPath},                        // not byte for byte
        {{"/Volumes/Other/../it's \"here\""}, ScanHelper::refusedPath},  // resolved nowhere
        {{"Volumes/Other"}, ScanHelper::refusedPath},
        {{""}, ScanHelper::refusedPath},
    };
    for (const auto& c : refused) {
        const ScanHelper::Outcome outcome = ScanHelper::run(c.arguments, system.ports);
        EXPECT_EQ(outcome.status, c.status) << (c.arguments.empty() ? "" : c.arguments.front());
        EXPECT_EQ(outcome.output, "");
        EXPECT_NE(outcome.error, "");
    }
    EXPECT_TRUE(system.openFiles.drivesScanned.empty()) << "nothing is searched for a refused path";

    const ScanHelper::Outcome scanned = ScanHelper::run({mount}, system.ports);
    ASSERT_EQ(scanned.status, 0) << scanned.error;
    EXPECT_EQ(system.openFiles.drivesScanned, std::vector<std::string>{"disk4"});
    const std::optional<DriveHolders> answer = OpenFileScan::decodeHelperAnswer(scanned.output);
    ASSERT_TRUE(answer) << scanned.output;
    EXPECT_EQ(answer->result.output, holders.result.output);
    EXPECT_EQ(answer->result.status, 0);
    EXPECT_FALSE(answer->result.timedOut);
    EXPECT_EQ(answer->uses, holders.uses);
}

// The helper's answer read back as it was written, each way a search ends;
// a damaged or foreign answer is no answer.
TEST(ScanHelper, AnswersReadBackAsWritten) {
    const std::string fields = std::string("p7\0cvim\0u0\0\nf3\0aw\0tREG\0n/x\0\n", 28);
    const struct {
        const char* what;
        CommandResult result;
        bool unseen;
    } ends[] = {
        {"complete", {0, fields, "", false}, false},
        {"nothing open", {1, "", "", false}, false},
        {"some process out of reach", {2, fields, "", false}, true},
        {"out of time", {1, fields, "", true}, false},
    };
    for (const auto& e : ends) {
        DriveHolders holders;
        holders.result = e.result;
        holders.otherProcessesUnseen = e.unseen;
        holders.uses = {DriveUse{"drive.use.overlay", {"/a b", "x\xff"}}};
        const auto read = OpenFileScan::decodeHelperAnswer(OpenFileScan::encodeHelperAnswer(holders));
        ASSERT_TRUE(read) << e.what;
        EXPECT_EQ(read->result.output, e.result.output) << e.what;
        EXPECT_EQ(read->result.timedOut, e.result.timedOut) << e.what;
        EXPECT_EQ(read->result.status >= 2, e.result.status >= 2) << e.what;
        EXPECT_EQ(read->otherProcessesUnseen, e.unseen) << e.what;
        EXPECT_EQ(read->uses, holders.uses) << e.what;
    }
    const std::string heading = OpenFileScan::helperAnswerHeading;
    for (const std::string& damaged : {
             std::string("bHNvZgo=\n"),                               // lsof's fields alone
             heading + "fields \n",                                   // no status
             heading + "status complete\n",                           // no fields
             heading + "status done\nfields \n",                      // a status nobody knows
             heading + "status complete\nfields cA=",                 // cut short
             heading + "status complete\nfields c\nfields c\n",       // twice
             heading + "status complete\nuse app.quit\nfields \n",    // a text that is no use of a drive
         })
        EXPECT_FALSE(OpenFileScan::decodeHelperAnswer(damaged)) << damaged;
}

// Every argument of a use comes back, an empty one too, wherever it stands.
TEST(ScanHelper, UseArgumentsReadBackAsWritten) {
    const std::vector<std::string> argumentLists[] = {
        {}, {""}, {"", ""}, {"", "/a"}, {"/a", ""}, {"/a b", "", "x\xff"},
    };
    for (const auto& arguments : argumentLists) {
        DriveHolders holders;
        holders.result = {0, "p7\n", "", false};
        holders.uses = {DriveUse{"drive.use.loopDevice", arguments}};
        const std::string answer = OpenFileScan::encodeHelperAnswer(holders);
        const auto read = OpenFileScan::decodeHelperAnswer(answer);
        ASSERT_TRUE(read) << answer;
        EXPECT_EQ(read->uses, holders.uses) << answer;
    }
}

TEST(ScanHelper, Base64AsTheCoreReadsIt) {
    for (const std::string& bytes : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                                    std::string("\0\xff\n lsof\x80", 9)}) {
        EXPECT_EQ(Base64::decodeIgnoringUnknown(Base64::encode(bytes)), bytes);
    }
    EXPECT_EQ(Base64::encode("Man"), "TWFu");
    EXPECT_EQ(Base64::encode("Ma"), "TWE=");
}

}  // namespace
}  // namespace vantrel
