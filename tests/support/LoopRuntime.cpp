#include "LoopRuntime.h"

#include "runtime/ThreadWorkers.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace vantrel::testing {

using Steady = std::chrono::steady_clock;

// The queue, the timers and the workers in one: what the model's Runtime
// refers to. Every worker call keeps it alive until the call has ended, so
// a call that outlives the runtime still finds the (closed) queue.
class LoopRuntime::Core final : public MainExecutor,
                                public Clock,
                                public WorkerPool,
                                public std::enable_shared_from_this<Core> {
public:
    Core() : thread([this] { loop(); }) {}
    ~Core() override {
        if (thread.joinable()) close();
    }

    // MainExecutor
    void post(std::function<void()> job) override {
        {
            std::lock_guard lock(mutex);
            if (!closed) {
                jobs.push_back(std::move(job));
                wake.notify_one();
                return;
            }
        }
        // Dropped outside the lock: dropping may end a task, and that may post.
        job = nullptr;
    }

    // Clock
    Duration now() const override { return std::chrono::duration_cast<Duration>(Steady::now().time_since_epoch()); }
    void after(Duration delay, std::function<void()> fire) override {
        {
            std::lock_guard lock(mutex);
            if (!closed) {
                timers.emplace(Steady::now() + std::chrono::duration_cast<Steady::duration>(delay), std::move(fire));
                wake.notify_one();
                return;
            }
        }
        fire = nullptr;
    }

    // WorkerPool
    void run(WorkPriority priority, std::function<void()> job) override {
        {
            std::lock_guard lock(mutex);
            ++outstanding;
        }
        try {
            workers.run(priority, [self = shared_from_this(), job = std::move(job)]() mutable {
                job();
                job = nullptr;  // what the call held goes before it counts as ended
                self->ended();
            });
        } catch (...) {
            ended();
            throw;
        }
    }

    std::uint64_t runOnLoop(const std::function<void()>& step, Timeout timeout) {
        // Shared with the queued job; a step the caller gave up on is never run,
        // and one that already runs is waited for, since it may use the caller's frame.
        struct Visit {
            bool abandoned = false;
            bool running = false;
            bool done = false;
            std::uint64_t before = 0;
        };
        auto visit = std::make_shared<Visit>();
        const auto deadline = Steady::now() + timeout;
        {
            std::lock_guard lock(mutex);
            if (closed) throw std::runtime_error("the loop has stopped");
            jobs.push_back([this, visit, &step] {
                {
                    std::lock_guard inner(mutex);
                    if (visit->abandoned) return;
                    visit->running = true;
                    visit->before = steps;
                }
                step();
                std::lock_guard inner(mutex);
                visit->running = false;
                visit->done = true;
            });
            wake.notify_one();
        }
        std::unique_lock lock(mutex);
        // `changed` is told after every step, and when the loop closes.
        changed.wait_until(lock, deadline, [&] { return visit->done || (closed && !visit->running); });
        if (visit->done) return visit->before;
        visit->abandoned = true;
        changed.wait(lock, [&] { return !visit->running; });
        if (visit->done) return visit->before;
        throw std::runtime_error(closed ? "the loop has stopped" : "the loop did not get to the step in time");
    }

    // Until the loop has finished `count` steps; false at the deadline or once it is closed.
    bool awaitSteps(std::uint64_t count, Steady::time_point deadline) {
        std::unique_lock lock(mutex);
        return changed.wait_until(lock, deadline, [&] { return steps >= count || closed; }) && !closed;
    }

    // Until no worker call is out; false at the deadline.
    bool awaitWorkers(Steady::time_point deadline) {
        std::unique_lock lock(mutex);
        return changed.wait_until(lock, deadline, [&] { return outstanding == 0; });
    }

    bool workersIdle() {
        std::lock_guard lock(mutex);
        return outstanding == 0;
    }

    // Ends the loop and drops what is queued and set, with the tasks waiting in them.
    void close() {
        {
            std::lock_guard lock(mutex);
            closed = true;
            wake.notify_one();
            changed.notify_all();
        }
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
        for (;;) {
            std::deque<std::function<void()>> droppedJobs;
            std::multimap<Steady::time_point, std::function<void()>> droppedTimers;
            {
                std::lock_guard lock(mutex);
                if (jobs.empty() && timers.empty()) break;
                droppedJobs.swap(jobs);
                droppedTimers.swap(timers);
            }
        }
    }

private:
    void loop() {
        std::unique_lock lock(mutex);
        while (!closed) {
            std::function<void()> step;
            if (!timers.empty() && timers.begin()->first <= Steady::now()) {
                step = std::move(timers.extract(timers.begin()).mapped());
            } else if (!jobs.empty()) {
                step = std::move(jobs.front());
                jobs.pop_front();
            } else {
                if (timers.empty())
                    wake.wait(lock);
                else
                    wake.wait_until(lock, timers.begin()->first);
                continue;
            }
            lock.unlock();
            step();
            step = nullptr;
            lock.lock();
            ++steps;
            changed.notify_all();
        }
    }

    void ended() {
        std::lock_guard lock(mutex);
        --outstanding;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable wake;     // the loop: a job, a timer or the end
    std::condition_variable changed;  // the owner: a step ran, a call ended, the loop closed
    std::deque<std::function<void()>> jobs;
    std::multimap<Steady::time_point, std::function<void()>> timers;  // equal times fire in the order set
    std::uint64_t steps = 0;
    std::size_t outstanding = 0;
    bool closed = false;
    ThreadWorkers workers;
    std::thread thread;  // last: it starts once everything above is there
};

LoopRuntime::LoopRuntime() : core(std::make_shared<Core>()) {}

LoopRuntime::~LoopRuntime() { stop(); }

Runtime LoopRuntime::runtime() { return Runtime{*core, *core, *core}; }

std::uint64_t LoopRuntime::runOnLoop(const std::function<void()>& step, Timeout timeout) {
    if (!core) throw std::runtime_error("the loop has stopped");
    return core->runOnLoop(step, timeout);
}

bool LoopRuntime::waitFor(const std::function<bool()>& condition, Timeout timeout) {
    if (!core) return false;
    const auto deadline = Steady::now() + timeout;
    for (;;) {
        bool held = false;
        std::uint64_t before = 0;
        try {
            before = core->runOnLoop([&] { held = condition(); }, deadline - Steady::now());
        } catch (const std::runtime_error&) {
            return false;
        }
        if (held) return true;
        // Our step was number before + 1; look again after the next one.
        if (!core->awaitSteps(before + 2, deadline)) return false;
    }
}

bool LoopRuntime::stop(Timeout timeout) {
    if (!core) return true;
    const auto deadline = Steady::now() + timeout;
    bool settled = false;
    // The outcome of each call that ends is taken on the loop, and may start
    // another call; done when none is out after the loop caught up.
    while (core->awaitWorkers(deadline)) {
        try {
            core->runOnLoop([] {}, deadline - Steady::now());
        } catch (const std::runtime_error&) {
            break;
        }
        if (core->workersIdle()) {
            settled = true;
            break;
        }
    }
    core->close();
    core.reset();
    return settled;
}

}  // namespace vantrel::testing
