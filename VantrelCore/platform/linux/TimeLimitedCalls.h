#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

// Runs calls that may block in an unresponsive file system (statfs, stat,
// reading a superblock) on a worker thread, and waits for each at most a
// time limit. Nothing can interrupt a thread blocked in such a call: when one
// overruns, its worker is left behind, detached, and the calls queued after
// it move on to a new one. The process's exit ends a thread left behind
// where its call waits killably, as on a FUSE request the daemon has not
// taken; a call the kernel holds uninterruptibly keeps the process until it
// returns, whatever thread made it.
//
// A worker ends once it has nothing to do, and is joined by the next call or
// at the end: a thread still there when the process exits makes the exit
// wait for it, which costs a short-lived program more than the thread did.
// Calls may come from several threads at once.
class TimeLimitedCalls {
public:
    // What the calls and the workers share; defined where they are run.
    struct Job;
    struct Worker;
    struct State;

    TimeLimitedCalls();
    ~TimeLimitedCalls();
    TimeLimitedCalls(const TimeLimitedCalls&) = delete;
    TimeLimitedCalls& operator=(const TimeLimitedCalls&) = delete;

    // Whether `work` ran to its end within `limit`. A call queued behind one
    // that overran moves to a new worker and gets its time again; a call
    // that overran itself finishes unobserved. An exception from `work` ends
    // it.
    bool run(std::function<void()> work, std::chrono::milliseconds limit) const {
        return wait(start(std::move(work)), limit);
    }

    // The value of `work`, or nothing when it did not finish in time.
    template <class T>
    std::optional<T> value(std::function<T()> work, std::chrono::milliseconds limit) const {
        // Shared with the worker, which may outlive this call.
        auto slot = std::make_shared<std::optional<T>>();
        if (!run([slot, work = std::move(work)] { *slot = work(); }, limit)) return std::nullopt;
        return std::move(*slot);
    }

    // Whether `work` ran to its end. It is waited for `slice` at a time, as
    // long as `goingOn` says after each slice that the wait is worth going
    // on with (the call still gets somewhere); then as `run` does on an
    // overrun.
    bool runWhile(std::function<void()> work, std::chrono::milliseconds slice,
                  const std::function<bool()>& goingOn) const;

private:
    using Call = std::shared_ptr<Job>;

    Call start(std::function<void()> work) const;
    bool wait(const Call& call, std::chrono::milliseconds limit) const;
    bool finishedWithin(const Call& call, std::chrono::milliseconds limit) const;
    void abandon(const Call& call) const;

    std::shared_ptr<State> state_;
};

}  // namespace vantrel
