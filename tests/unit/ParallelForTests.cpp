/*
 * Tests parallelFor over a table of item counts and thread counts, checking that each index runs
 * exactly once and that no two threads use one worker number at the same time. A second test
 * checks that an exception thrown by a task reaches the caller only after the other tasks have
 * stopped.
 */
#include "platform/linux/ParallelFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace vantrel {
namespace {

TEST(ParallelFor, EveryIndexOnceEachThreadInItsOwnRoom) {
    struct Case {
        size_t count;
        unsigned threads;
    };
    for (const Case c : {Case{0, 3}, Case{1, 4}, Case{5, 1}, Case{7, 3}, Case{1000, 4}}) {
        SCOPED_TRACE(::testing::Message() << c.count << " on " << c.threads);
        std::vector<std::atomic<int>> runs(c.count);
        std::vector<std::atomic<int>> busy(c.threads);
        std::atomic<bool> shared{false};
        parallelFor(c.count, c.threads, [&](size_t i, unsigned worker) {
            ASSERT_LT(worker, c.threads);
            // busy counts the calls now holding this worker number, so a non-zero value on entry
            // means another thread has the same number.
            if (busy[worker]++ != 0) shared = true;  // two threads with one number
            ++runs[i];
            --busy[worker];
        });
        EXPECT_FALSE(shared);
        for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i], 1) << i;
    }
}

TEST(ParallelFor, AFailureReachesTheCallerOnceAllHaveStopped) {
    std::atomic<int> running{0};
    EXPECT_THROW(parallelFor(1000, 3,
                             [&](size_t i, unsigned) {
                                 ++running;
                                 if (i % 100 == 10) throw std::runtime_error("no room");
                                 --running;
                             }),
                 std::runtime_error);
    // Each throwing task left its mark; none is still running.
    EXPECT_GE(running, 1);
    EXPECT_LE(running, 3);
}

}  // namespace
}  // namespace vantrel
