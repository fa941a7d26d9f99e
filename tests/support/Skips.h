#pragma once
// A test that cannot run here says why with VANTREL_SKIP() << reason.
//
// Where everything the tests need was installed (scripts/test.sh as root),
// VANTREL_NO_SKIPS=1 is set and such a test fails with its reason instead:
// a skipped test guards nothing, and a service that did not start is a fault
// worth seeing. What no installation can give (a kernel without a module, a
// container that refuses an operation) is VANTREL_MACHINE_CANNOT(KEY) <<
// reason, KEY one of `expectedSkips` (ExpectedSkips.h), and stays a skip
// everywhere; scripts/test.sh lists such skips and fails on any other.
#include "ExpectedSkips.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace vantrel::testing {

inline bool skipsAreFailures() {
    const char* value = std::getenv("VANTREL_NO_SKIPS");
    return value && std::strcmp(value, "1") == 0;
}

inline ::testing::TestPartResult::Type skipOutcome() {
    return skipsAreFailures() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}

inline const char* skipHeading() {
    return skipsAreFailures() ? "cannot run, though everything it needs was installed (VANTREL_NO_SKIPS=1):" : "";
}

inline ::testing::TestPartResult::Type expectedSkipOutcome(const char* key) {
    for (const auto& skip : expectedSkips)
        if (std::strcmp(skip.key, key) == 0) return ::testing::TestPartResult::kSkip;
    return ::testing::TestPartResult::kFatalFailure;
}

// A reason made by expectedSkip() is an expected skip; any other follows
// VANTREL_NO_SKIPS.
inline ::testing::TestPartResult::Type outcomeFor(const std::string& reason) {
    for (const auto& skip : expectedSkips)
        if (reason.rfind(expectedSkip(skip.key), 0) == 0) return ::testing::TestPartResult::kSkip;
    return skipOutcome();
}

inline const char* headingFor(const std::string& reason) {
    return outcomeFor(reason) == ::testing::TestPartResult::kSkip ? "" : skipHeading();
}

}  // namespace vantrel::testing

// All three end the test (or the SetUp) at once, as GTEST_SKIP() does.
#define VANTREL_SKIP()                                                                                   \
    return ::testing::internal::AssertHelper(::vantrel::testing::skipOutcome(), __FILE__, __LINE__,     \
                                             ::vantrel::testing::skipHeading()) = ::testing::Message()
#define VANTREL_MACHINE_CANNOT(key)                                                                      \
    return ::testing::internal::AssertHelper(::vantrel::testing::expectedSkipOutcome(key), __FILE__, __LINE__, \
                                             ::vantrel::testing::expectedSkip(key).c_str()) = ::testing::Message()
// For a reason that helpers give (realDrivesUnavailable() and the like),
// which may be an expected one.
#define VANTREL_SKIP_BECAUSE(reason)                                                                     \
    return ::testing::internal::AssertHelper(::vantrel::testing::outcomeFor(reason), __FILE__, __LINE__, \
                                             ::vantrel::testing::headingFor(reason)) = ::testing::Message() << (reason)
