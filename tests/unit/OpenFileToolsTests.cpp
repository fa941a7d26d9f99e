// lsof's answer as the Linux adapter gives it to the core.
#include "platform/linux/LinuxOpenFileTools.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// An ordinary user's lsof sees only that user's processes and says nothing
// of the others: the answer tells the core that not everything was seen.
TEST(LinuxOpenFileTools, AnOrdinaryUsersScanIsNeverComplete) {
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
        LinuxOpenFileTools tools(c.tool, "/usr/bin/base64", c.seesEveryProcess);
        EXPECT_EQ(tools.listOpenFiles("/media/x", 10).status, c.status) << c.tool << " " << c.seesEveryProcess;
    }
}

}  // namespace
}  // namespace vantrel
