#pragma once
// A runtime the test drives by hand: the main queue runs when the test says,
// time passes when the test advances it, and each blocking call waits until
// the test lets it run. A wait of eight seconds takes microseconds, and every
// interleaving of results and operations can be played deliberately.

#include "runtime/Task.h"

#include <deque>
#include <map>
#include <utility>

namespace vantrel::testing {

class ManualExecutor final : public MainExecutor {
public:
    ~ManualExecutor() override;
    void post(std::function<void()> job) override;
    // Runs queued jobs, and the jobs they queue, until none is left.
    int runPending();
    std::size_t queued() const { return jobs.size(); }

private:
    std::deque<std::function<void()>> jobs;
    bool closing = false;
};

class VirtualClock final : public Clock {
public:
    Duration now() const override { return current; }
    void after(Duration delay, std::function<void()> fire) override;
    // Fires, in time order, the first timer due by `deadline`; false when none is.
    bool fireNext(Duration deadline);
    std::size_t pendingTimers() const { return timers.size(); }
    void setNow(Duration t) { current = t; }

private:
    Duration current{0};
    std::multimap<Duration, std::function<void()>> timers;  // equal times fire in the order set
};

class ManualWorkers final : public WorkerPool {
public:
    struct Job {
        WorkPriority priority;
        std::function<void()> run;
    };
    void run(WorkPriority priority, std::function<void()> job) override;
    std::size_t pending() const { return jobs.size(); }
    const Job& next() const { return jobs.front(); }
    // Runs the oldest waiting job on this thread.
    void runNext() { runAt(0); }
    // Runs the job at `position` in the waiting order, so that a test can let
    // a later call return before an earlier one.
    void runAt(std::size_t position);

private:
    std::deque<Job> jobs;
};

// All three, with the steps a test takes.
class ManualRuntime {
public:
    ManualExecutor main;
    VirtualClock clock;
    ManualWorkers workers;

    Runtime runtime() { return Runtime{main, clock, workers}; }

    // The main thread catches up.
    void settle() { main.runPending(); }
    // `delay` passes: timers fire in order, the main thread catching up after each.
    void advance(Clock::Duration delay);
    // The oldest blocking call (or the one at `position`) returns, and the
    // main thread takes its outcome.
    void finishWork(std::size_t position = 0);
    // Every blocking call returns, also those the outcomes start, until none is left.
    void finishAllWork();
};

}  // namespace vantrel::testing
