#pragma once
// A real runtime for the model outside the desktop: one thread runs the main
// queue and fires the clock's timers (steady time), blocking calls go to
// ThreadWorkers. The thread that owns the runtime (a test, a small program)
// hands model calls to the loop and waits, with a deadline, for conditions
// read on the loop thread.

#include "runtime/Task.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace vantrel::testing {

class LoopRuntime {
public:
    using Timeout = std::chrono::steady_clock::duration;

    LoopRuntime();
    ~LoopRuntime();
    LoopRuntime(const LoopRuntime&) = delete;
    LoopRuntime& operator=(const LoopRuntime&) = delete;

    Runtime runtime();

    // Runs `step` on the loop thread and gives back what it returns (or
    // throws what it throws). Throws std::runtime_error when the loop has
    // stopped or did not get to the step within `timeout`; the step then
    // never runs.
    template <typename F>
    auto call(F step, Timeout timeout = std::chrono::seconds(30)) -> std::invoke_result_t<F&> {
        using Result = std::invoke_result_t<F&>;
        std::exception_ptr failure;
        if constexpr (std::is_void_v<Result>) {
            runOnLoop(
                [&] {
                    try {
                        step();
                    } catch (...) {
                        failure = std::current_exception();
                    }
                },
                timeout);
            if (failure) std::rethrow_exception(failure);
        } else {
            std::optional<Result> result;
            runOnLoop(
                [&] {
                    try {
                        result.emplace(step());
                    } catch (...) {
                        failure = std::current_exception();
                    }
                },
                timeout);
            if (failure) std::rethrow_exception(failure);
            return std::move(*result);
        }
    }

    // Checks `condition` on the loop thread now and again after every step
    // the loop runs, until it holds (true) or `timeout` has passed (false).
    // The model changes only in those steps, so nothing is missed and
    // nothing is polled.
    bool waitFor(const std::function<bool()>& condition, Timeout timeout);

    // Lets every blocking call that is out end and the loop take its
    // outcome, then stops the loop; steps still queued and timers still set
    // are dropped, and the tasks waiting in them with them. False when a
    // call was still running at `timeout`: it is left to end on its own and
    // its outcome is dropped. Called again, or at destruction, does nothing.
    bool stop(Timeout timeout = std::chrono::seconds(60));

private:
    class Core;
    // Runs `step` on the loop and waits for it; gives the number of steps
    // the loop had finished before it.
    std::uint64_t runOnLoop(const std::function<void()>& step, Timeout timeout);

    std::shared_ptr<Core> core;
};

}  // namespace vantrel::testing
