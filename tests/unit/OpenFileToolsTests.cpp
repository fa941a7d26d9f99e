// lsof's answer as the Linux adapter gives it to the core: from its own walk
// over /proc, or from lsof where the walk cannot answer.
#include "platform/linux/LinuxOpenFileTools.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace vantrel {
namespace {

// A folder that is no /proc, for the walk to refuse.
class NotProc {
public:
    NotProc() : path_(fs::temp_directory_path() / ("vantrel-not-proc-" + std::to_string(::getpid()))) {
        fs::create_directories(path_ / "self" / "fd");
    }
    ~NotProc() { fs::remove_all(path_); }
    std::string path() const { return path_.string(); }

private:
    fs::path path_;
};

// echo stands in for lsof: its output shows that it ran, and with what.
TEST(LinuxOpenFileTools, LsofAnswersWhereTheWalkCannot) {
    const NotProc notProc;
    const struct {
        const char* what;
        std::string procRoot;
        std::string mount;
        bool lsofRuns;
    } cases[] = {
        {"/proc as it is", "/proc", "/proc", false},
        {"no /proc there", notProc.path(), "/proc", true},
        {"nothing mounted at the path", "/proc", "/nonexistent/vantrel-mount", true},
    };
    for (const auto& c : cases) {
        const LinuxOpenFileTools tools("/bin/echo", "/usr/bin/base64", true, c.procRoot);
        const CommandResult r = tools.listOpenFiles(c.mount, 10);
        // (lsof is told to leave alone whatever FUSE mounts this machine has: -e PATH.)
        EXPECT_EQ(r.output.find("-F0pcufatns") != std::string::npos &&
                      r.output.find(" +f -- " + c.mount) != std::string::npos,
                  c.lsofRuns)
            << c.what << ": " << r.output;
    }
}

// An ordinary user's lsof sees only that user's processes and says nothing
// of the others: its answer tells the core that not everything was seen.
TEST(LinuxOpenFileTools, AnOrdinaryUsersLsofIsNeverComplete) {
    const NotProc notProc;
    struct Case {
        const char* tool;  // stands in for lsof: its status is lsof's
        bool seesEveryProcess;
        int status;
    } cases[] = {
        {"/bin/true", true, 0},
        {"/bin/false", true, 1},
        {"/bin/true", false, 2},
        {"/bin/false", false, 2},
    };
    for (const auto& c : cases) {
        LinuxOpenFileTools tools(c.tool, "/usr/bin/base64", c.seesEveryProcess, notProc.path());
        EXPECT_EQ(tools.listOpenFiles("/media/x", 10).status, c.status) << c.tool << " " << c.seesEveryProcess;
    }
}

}  // namespace
}  // namespace vantrel
