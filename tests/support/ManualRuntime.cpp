/*
 * Implements the hand-driven runtime. Posted jobs wait in a queue until the test settles the main
 * thread. Timers wait in the virtual clock, ordered by due time. Blocking calls wait in a list
 * until the test releases one. The ManualRuntime steps settle the main queue before and after each
 * timer or blocking call they release, so each outcome is taken before the next one is played.
 */
#include "ManualRuntime.h"

#include <stdexcept>

namespace vantrel::testing {

ManualExecutor::~ManualExecutor() {
    // Dropping a job may end a task whose frames drop further jobs.
    closing = true;
    while (!jobs.empty()) {
        auto dropped = std::move(jobs);
        jobs.clear();
    }
}

void ManualExecutor::post(std::function<void()> job) {
    if (closing) return;
    jobs.push_back(std::move(job));
}

int ManualExecutor::runPending() {
    int ran = 0;
    while (!jobs.empty()) {
        // The job is moved out and popped before it runs, so jobs it posts join the back of the
        // same queue and run within this call.
        auto job = std::move(jobs.front());
        jobs.pop_front();
        job();
        ++ran;
    }
    return ran;
}

void VirtualClock::after(Duration delay, std::function<void()> fire) {
    timers.emplace(current + delay, std::move(fire));
}

bool VirtualClock::fireNext(Duration deadline) {
    if (timers.empty() || timers.begin()->first > deadline) return false;
    auto node = timers.extract(timers.begin());
    // Time never moves back: with now at 10 s and a timer due at 8 s, it fires and now stays 10 s.
    if (node.key() > current) current = node.key();
    node.mapped()();
    return true;
}

void ManualWorkers::run(WorkPriority priority, std::function<void()> job) {
    jobs.push_back(Job{priority, std::move(job)});
}

void ManualWorkers::runAt(std::size_t position) {
    if (position >= jobs.size()) throw std::logic_error("no such blocking call is waiting");
    Job job = std::move(jobs[position]);
    // Erasing keeps the remaining jobs in their waiting order.
    jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(position));
    job.run();
}

void ManualRuntime::advance(Clock::Duration delay) {
    settle();
    const Clock::Duration deadline = clock.now() + delay;
    while (clock.fireNext(deadline)) settle();
    // Time ends at the deadline even when no timer was due: from 2 s, advance(8 s) fires timers
    // due by 10 s, then sets now to 10 s.
    clock.setNow(deadline);
}

void ManualRuntime::finishWork(std::size_t position) {
    settle();
    workers.runAt(position);
    settle();
}

void ManualRuntime::finishAllWork() {
    settle();
    while (workers.pending() > 0) {
        workers.runNext();
        settle();
    }
}

}  // namespace vantrel::testing
