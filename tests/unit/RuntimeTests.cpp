// The task runtime when the platform refuses: a worker that cannot be
// started, a timer that cannot be set. The task sees the error where it
// waited and goes on; nothing is destroyed under it.

#include "ManualRuntime.h"

#include <gtest/gtest.h>

#include <system_error>

namespace vantrel::testing {
namespace {

using namespace std::chrono_literals;

struct RefusingWorkers final : WorkerPool {
    void run(WorkPriority, std::function<void()>) override {
        throw std::system_error(EAGAIN, std::generic_category(), "no thread");
    }
};

struct RefusingClock final : Clock {
    Duration now() const override { return Duration{0}; }
    void after(Duration, std::function<void()>) override { throw std::bad_alloc(); }
};

Async<void> workThenCarryOn(Runtime runtime, std::string* seen) {
    try {
        auto call = [] { return 1; };
        co_await runtime.work(WorkPriority::userInitiated, std::move(call));
        *seen = "ran";
    } catch (const std::system_error&) {
        *seen = "refused";
    }
    *seen += ", went on";
}

Async<void> sleepThenCarryOn(Runtime runtime, std::string* seen) {
    try {
        co_await runtime.sleep(5s);
        *seen = "slept";
    } catch (const std::bad_alloc&) {
        *seen = "refused";
    }
    *seen += ", went on";
}

TEST(TaskRuntime, ARefusedSuspensionIsAnErrorWhereTheTaskWaited) {
    ManualExecutor main;
    VirtualClock clock;
    RefusingWorkers refusingWorkers;
    std::string seen;
    Runtime{main, clock, refusingWorkers}.spawn(workThenCarryOn(Runtime{main, clock, refusingWorkers}, &seen));
    main.runPending();
    EXPECT_EQ(seen, "refused, went on");

    RefusingClock refusingClock;
    ManualWorkers workers;
    seen.clear();
    Runtime{main, refusingClock, workers}.spawn(sleepThenCarryOn(Runtime{main, refusingClock, workers}, &seen));
    main.runPending();
    EXPECT_EQ(seen, "refused, went on");
}

}  // namespace
}  // namespace vantrel::testing
