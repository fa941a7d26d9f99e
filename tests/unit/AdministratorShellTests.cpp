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

// Started for another user (by pkexec, or through a setuid bit), the helper
// takes no variable that has the loader, the C library or ICU load or read
// what the caller chose, and keeps only the language and a system PATH.
TEST(ScanHelper, TrustsNoLoaderVariableStartedForAnother) {
    const char* clean[] = {"PATH=/home/u/bin", "LANG=fr_FR.UTF-8", "PKEXEC_UID=1000", "HOME=/root", "LD=1",
                           "TMPDIRS=/tmp", "XLD_PRELOAD=/x.so", "LANGS=x", nullptr};
    EXPECT_EQ(ScanHelper::untrustedEntry(clean), nullptr);
    for (const char* entry : {"LD_PRELOAD=/tmp/x.so", "LD_LIBRARY_PATH=/tmp", "LD_AUDIT=/tmp/a.so", "LD_BIND_NOT=1",
                              "LD_PRELOAD=", "GCONV_PATH=/tmp", "GLIBC_TUNABLES=glibc.malloc.check=3", "MALLOC_CHECK_=3",
                              "LOCPATH=/tmp", "NLSPATH=/tmp/%N", "ICU_DATA=/tmp", "TMPDIR=/tmp"}) {
        const char* environment[] = {"PATH=/usr/bin", entry, "LANG=C", nullptr};
        EXPECT_STREQ(ScanHelper::untrustedEntry(environment), entry);
    }
    EXPECT_EQ(ScanHelper::untrustedEntry(nullptr), nullptr);

    const char* plain[] = {"PATH=/usr/bin", "PKEXEC_UIDS=1000", "SUDO_UID=1000", nullptr};
    EXPECT_FALSE(ScanHelper::startedForAnother(plain, false));
    EXPECT_TRUE(ScanHelper::startedForAnother(plain, true));
    EXPECT_TRUE(ScanHelper::startedForAnother(clean, false));
    EXPECT_FALSE(ScanHelper::startedForAnother(nullptr, false));

    EXPECT_EQ(ScanHelper::keptEnvironment(clean),
              (std::vector<std::string>{"LANG=fr_FR.UTF-8", "PATH=/usr/sbin:/usr/bin:/sbin:/bin"}));
    const char* languages[] = {"LANGUAGE=fr:en", "DISPLAY=:0", "LC_ALL=de_DE.UTF-8", "LC_MESSAGES=C", "SHELL=/bin/sh",
                               nullptr};
    EXPECT_EQ(ScanHelper::keptEnvironment(languages),
              (std::vector<std::string>{"LANGUAGE=fr:en", "LC_ALL=de_DE.UTF-8", "LC_MESSAGES=C",
                                        "PATH=/usr/sbin:/usr/bin:/sbin:/bin"}));
}

// A library preloaded into the helper started for another user, as pkexec
// would start it (PKEXEC_UID) were the variable to get through, is refused
// before any code of the library runs. Started as root for root, the same
// library does run (it ends the process with a status of its own), so it is
// the refusal that keeps it out.
TEST(ScanHelper, RefusesAPreloadedLibraryBeforeItRuns) {
    const std::string program = helper(ScanHelper::programName);
    const std::string library = helper("preload-probe.so");
    ASSERT_TRUE(std::filesystem::exists(program)) << program;
    ASSERT_TRUE(std::filesystem::exists(library)) << library;
    const std::string ran = "preloaded code ran";
    auto start = [&](std::vector<std::string> environment) {
        // AddressSanitizer's runtime, where the helper has it, would stop a
        // process into which anything is loaded ahead of it.
        environment.insert(environment.begin(), {"-i", "ASAN_OPTIONS=verify_asan_link_order=0"});
        environment.insert(environment.end(), {program, "/"});
        return CommandRunner::run("/usr/bin/env", environment, 30);
    };

    const CommandResult own = start({"LD_PRELOAD=" + library});
    EXPECT_EQ(own.status, 86) << own.text();
    EXPECT_NE(own.error.find(ran), std::string::npos) << own.text();

    for (const std::string& variable : {"LD_PRELOAD=" + library, "LD_LIBRARY_PATH=" + helper("")}) {
        const CommandResult another = start({variable, "PKEXEC_UID=1000", "LANG=C"});
        EXPECT_EQ(another.status, ScanHelper::refusedEnvironment) << variable << ": " << another.text();
        EXPECT_EQ(another.error.find(ran), std::string::npos) << another.text();
        EXPECT_EQ(another.error, "vantrel-open-files: refused, started for another user with " +
                                     variable.substr(0, variable.find('=')) + " set\n");
        EXPECT_EQ(another.output, "");
    }

    // The same start with a clean environment is the helper's own answer:
    // "/" is no drive's volume.
    const CommandResult clean = start({"PKEXEC_UID=1000", "LANG=C"});
    EXPECT_EQ(clean.status, ScanHelper::refusedPath) << clean.text();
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
