/*
 * Feeds EjectionParser::failure the texts an ejection may print, and checks the pid and executable
 * it takes from a "dissented by PID" line, keeping the raw text as given in every case.
 */
#include "service/EjectionParser.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(EjectionParser, Dissenters) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> pid;
        std::optional<std::string> executable;
    };
    // The phrase is case-sensitive; whitespace and leading zeros may come before the pid, and the
    // path may hold parentheses. A break inside the parentheses voids the match, and a pid beyond
    // int32 drops only the pid.
    const Case cases[] = {
        {"Unmount of disk4 failed: at least one volume could not be unmounted\n"
         "Unmount failed for /Volumes/Photos\nDissenter parent PID 1 (launchd)\n"
         "dissented by PID 88 (/Applications/Photo Tool.app/Contents/MacOS/Photo Tool)\n",
         88, "/Applications/Photo Tool.app/Contents/MacOS/Photo Tool"},
        {"dissented by PID 512 (/Applications/Some App (Beta).app/Contents/MacOS/Some App)", 512,
         "/Applications/Some App (Beta).app/Contents/MacOS/Some App"},
        {"Dissented by PID 88 (/bin/x)", std::nullopt, std::nullopt},
        {"dissented by PID\n  0042\n (/usr/bin/x)", 42, "/usr/bin/x"},
        {"dissented by PID 88 (/usr/bin/x\n)", std::nullopt, std::nullopt},
        {"dissented by PID 3000000000 (/usr/bin/big)", std::nullopt, "/usr/bin/big"},
        {"umount: /media/x: target is busy.", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EjectionFailure f = EjectionParser::failure(c.text);
        EXPECT_EQ(f.pid, c.pid) << c.text;
        EXPECT_EQ(f.executable, c.executable) << c.text;
        EXPECT_EQ(f.rawMessage, c.text);
    }
}

}  // namespace
}  // namespace vantrel
