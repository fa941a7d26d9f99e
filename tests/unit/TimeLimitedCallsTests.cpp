// Calls under a time limit, with calls that block until the test lets them go.
#include "platform/linux/TimeLimitedCalls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A call that blocks until the test opens the gate, as one in a file system
// that stopped answering. Shared with the worker, which may outlive the test.
struct Gate {
    std::promise<void> entered, opened, finished;
    std::shared_future<void> open = opened.get_future().share();

    static std::function<int()> call(const std::shared_ptr<Gate>& gate, int value) {
        return [gate, value] {
            gate->entered.set_value();
            gate->open.wait();
            gate->finished.set_value();
            return value;
        };
    }
};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(TimeLimitedCalls, AnswersWithinTheLimit) {
    const TimeLimitedCalls calls;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(calls.value<int>([i] { return i * 2; }, 2s), i * 2);
    EXPECT_TRUE(calls.run([] { throw std::runtime_error("refused"); }, 2s)) << "an exception ends the call";
    EXPECT_FALSE(calls.value<int>([]() -> int { throw std::runtime_error("refused"); }, 2s));
}

TEST(TimeLimitedCalls, AStuckCallIsLeftBehindAndTheNextOneAnswers) {
    const TimeLimitedCalls calls;
    auto gate = std::make_shared<Gate>();
    auto finished = gate->finished.get_future();
    auto start = Clock::now();
    EXPECT_FALSE(calls.value<int>(Gate::call(gate, 1), 50ms));
    EXPECT_LT(secondsSince(start), 1.0);
    EXPECT_EQ(calls.value<int>([] { return 2; }, 2s), 2) << "a new worker takes the next call";
    gate->opened.set_value();
    EXPECT_EQ(finished.wait_for(5s), std::future_status::ready) << "the stuck call ends once it is answered";
}

TEST(TimeLimitedCalls, ACallQueuedBehindAStuckOneMovesOn) {
    const TimeLimitedCalls calls;
    auto gate = std::make_shared<Gate>();
    auto entered = gate->entered.get_future();
    auto stuck = std::async(std::launch::async, [&] { return calls.value<int>(Gate::call(gate, 1), 200ms); });
    entered.wait();
    auto start = Clock::now();
    EXPECT_EQ(calls.value<int>([] { return 2; }, 5s), 2);
    EXPECT_LT(secondsSince(start), 2.0) << "it waited for its own limit instead of moving on";
    EXPECT_FALSE(stuck.get());
    gate->opened.set_value();
}

// The call waited for is the one queued behind the stuck call: it moves on
// to a new worker and gets its time again.
TEST(TimeLimitedCalls, AWaitingCallLeavesAStuckOneBehind) {
    const TimeLimitedCalls calls;
    auto gate = std::make_shared<Gate>();
    auto entered = gate->entered.get_future();
    auto stuck = std::async(std::launch::async, [&] { return calls.value<int>(Gate::call(gate, 1), 5s); });
    entered.wait();
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto start = Clock::now();
    EXPECT_TRUE(calls.run([ran] { *ran = true; }, 100ms));
    EXPECT_TRUE(*ran);
    EXPECT_LT(secondsSince(start), 2.0);
    gate->opened.set_value();
    EXPECT_EQ(stuck.get(), 1) << "the stuck call is still collected once it ends";
}

}  // namespace
}  // namespace vantrel
