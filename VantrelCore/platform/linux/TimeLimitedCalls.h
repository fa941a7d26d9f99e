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
// it move on to a new one. A thread left behind never keeps the process
// from exiting.
//
// Copies share one worker. Calls may come from several threads at once.
class TimeLimitedCalls {
public:
    struct Job;
    struct Worker;
    struct State;
    using Call = std::shared_ptr<Job>;

    TimeLimitedCalls();

    // Queues `work` at once, so that it runs while the caller does other
    // things; `wait` collects it. An exception from `work` ends it.
    Call start(std::function<void()> work) const;

    // Whether the call ran to its end, waiting at most `limit` for it to
    // end. A call queued behind one that overran is moved to a new worker
    // and waited for once more; a call that overran itself finishes
    // unobserved.
    bool wait(const Call& call, std::chrono::milliseconds limit) const;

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

private:
    std::shared_ptr<State> state_;
};

}  // namespace vantrel
