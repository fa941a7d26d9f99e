#include "commands/CommandRunner.h"
#include "platform/macos/OsascriptShell.h"
#include "commands/ScriptQuoting.h"
#include "platform/linux/PkexecShell.h"
#include "text/L10n.h"
#include "text/VantrelError.h"

#include "ErrorText.h"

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
    CommandResult r = CommandRunner::privileged(shell, "printf '%s' " + ScriptQuoting::shell(path));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, path);
}

TEST_F(Osascript, CancelAndRefusalBecomeTheirErrors) {
    setenv("FAKE_OSASCRIPT", "cancel", 1);
    EXPECT_EQ(errorOf([&] { CommandRunner::privileged(shell, "true"); }), L10n::text("authorization.cancelled"));
    setenv("FAKE_OSASCRIPT", "fail", 1);
    EXPECT_EQ(errorOf([&] { CommandRunner::privileged(shell, "true"); }), L10n::text("authorization.denied"));
    setenv("FAKE_OSASCRIPT", "run", 1);
    EXPECT_EQ(errorOf([&] { CommandRunner::privileged(shell, "exit 4"); }), L10n::text("authorization.denied"));
}

TEST(Pkexec, ExitCodesOfThePromptMapToTheirErrors) {
    auto dir = std::filesystem::temp_directory_path() / ("vantrel-pkexec-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string fake = (dir / "pkexec").string();
    // Runs the command unless PKEXEC_ANSWER names the prompt's exit code.
    std::ofstream(fake) << "#!/bin/sh\n[ -n \"$PKEXEC_ANSWER\" ] && exit \"$PKEXEC_ANSWER\"\nexec \"$@\"\n";
    chmod(fake.c_str(), 0755);

    PkexecShell user(fake, "/bin/sh", false);
    EXPECT_EQ(CommandRunner::privileged(user, "printf ok").output, "ok");
    setenv("PKEXEC_ANSWER", "126", 1);
    EXPECT_EQ(errorOf([&] { CommandRunner::privileged(user, "true"); }), L10n::text("authorization.cancelled"));
    setenv("PKEXEC_ANSWER", "127", 1);
    EXPECT_EQ(errorOf([&] { CommandRunner::privileged(user, "true"); }), L10n::text("authorization.denied"));

    // An administrator needs no prompt: the fake would refuse, the line runs.
    PkexecShell admin(fake, "/bin/sh", true);
    EXPECT_EQ(CommandRunner::privileged(admin, "printf direct").output, "direct");
    unsetenv("PKEXEC_ANSWER");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vantrel
