#include "platform/linux/TimeLimitedCalls.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vantrel {

struct TimeLimitedCalls::Job {
    std::function<void()> work;
    const Worker* runner = nullptr;  // the worker running it, once started
    bool done = false;
};

struct TimeLimitedCalls::Worker {
    std::deque<std::shared_ptr<Job>> queue;
    std::thread thread;
    bool retired = false;  // left behind after an overrun; ends once its call returns
    bool ended = false;    // its thread returns, or has returned: joining it is quick
};

namespace {

using Job = TimeLimitedCalls::Job;
using Worker = TimeLimitedCalls::Worker;

void runCaught(Job& job) {
    try {
        job.work();
    } catch (...) {
        // The caller sees a finished call without a value.
    }
    job.work = nullptr;  // what it holds is released here, not by whoever waits
}

}  // namespace

// Shared by the callers and every worker thread, so that a thread left
// behind still finds it when its call returns, even at the process's end.
struct TimeLimitedCalls::State {
    std::mutex mutex;
    std::condition_variable finished;
    std::shared_ptr<Worker> worker;               // the one that takes new calls
    std::vector<std::shared_ptr<Worker>> threads;  // every worker not yet joined or detached
};

namespace {

using State = TimeLimitedCalls::State;

// Runs the worker's calls until none is left, then ends: an idle thread
// would cost the process's exit a wait for it.
void serve(std::shared_ptr<State> state, std::shared_ptr<Worker> worker) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (worker->queue.empty()) {
            if (state->worker == worker) state->worker = nullptr;
            worker->ended = true;
            return;
        }
        std::shared_ptr<Job> job = std::move(worker->queue.front());
        worker->queue.pop_front();
        job->runner = worker.get();
        lock.unlock();
        runCaught(*job);
        lock.lock();
        job->done = true;
        state->finished.notify_all();
        if (worker->retired) {
            worker->ended = true;
            return;
        }
    }
}

// A worker thread taking `queue`; nothing when no thread can be started.
// Called with the state locked, which the new thread waits for.
std::shared_ptr<Worker> startWorker(const std::shared_ptr<State>& state, std::deque<std::shared_ptr<Job>> queue = {}) {
    auto worker = std::make_shared<Worker>();
    worker->queue = std::move(queue);
    try {
        worker->thread = std::thread(serve, state, worker);
    } catch (const std::system_error&) {
        return nullptr;
    }
    state->threads.push_back(worker);
    return worker;
}

// Takes the workers that have ended out of the state, to be joined without
// the lock. Called with the state locked.
std::vector<std::shared_ptr<Worker>> takeEnded(State& state) {
    std::vector<std::shared_ptr<Worker>> ended;
    auto& all = state.threads;
    for (auto it = all.begin(); it != all.end();) {
        if ((*it)->ended) {
            ended.push_back(std::move(*it));
            it = all.erase(it);
        } else {
            ++it;
        }
    }
    return ended;
}

void join(std::vector<std::shared_ptr<Worker>>& workers) {
    for (auto& worker : workers) worker->thread.join();
}

// Leaves the worker taking calls behind; the calls queued on it move on to a
// new one. Called with the state locked.
void retireCurrent(const std::shared_ptr<State>& state) {
    const std::shared_ptr<Worker> stuck = state->worker;
    stuck->retired = true;
    std::deque<std::shared_ptr<Job>> rest;
    rest.swap(stuck->queue);
    state->worker = rest.empty() ? nullptr : startWorker(state, std::move(rest));
}

}  // namespace

TimeLimitedCalls::TimeLimitedCalls() : state_(std::make_shared<State>()) {}

TimeLimitedCalls::~TimeLimitedCalls() {
    std::vector<std::shared_ptr<Worker>> ended;
    {
        std::lock_guard lock(state_->mutex);
        ended = takeEnded(*state_);
        // The others may be stuck for good: they end with the process.
        for (auto& worker : state_->threads) worker->thread.detach();
        state_->threads.clear();
    }
    join(ended);
}

TimeLimitedCalls::Call TimeLimitedCalls::start(std::function<void()> work) const {
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    std::unique_lock lock(state_->mutex);
    std::vector<std::shared_ptr<Worker>> ended = takeEnded(*state_);
    if (!state_->worker) state_->worker = startWorker(state_);
    if (!state_->worker) {
        // Without a thread there is no limit to keep; the call is better
        // made than dropped.
        lock.unlock();
        join(ended);
        runCaught(*job);
        job->done = true;
        return job;
    }
    state_->worker->queue.push_back(job);
    lock.unlock();
    join(ended);
    return job;
}

bool TimeLimitedCalls::wait(const Call& call, std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    for (;;) {
        if (state_->finished.wait_for(lock, limit, [&] { return call->done; })) return true;
        const std::shared_ptr<Worker> current = state_->worker;
        if (!current) return false;
        auto& queue = current->queue;
        if (std::find(queue.begin(), queue.end(), call) != queue.end()) {
            // Stuck behind another call: that one stays behind, this one
            // moves on with the rest and gets its time again.
            retireCurrent(state_);
            if (!state_->worker) return false;  // no thread to move on to
            continue;
        }
        if (call->runner == current.get()) retireCurrent(state_);
        return false;
    }
}

bool TimeLimitedCalls::runWhile(std::function<void()> work, std::chrono::milliseconds slice,
                                const std::function<bool()>& goingOn) const {
    const Call call = start(std::move(work));
    while (!finishedWithin(call, slice))
        if (!goingOn()) {
            abandon(call);
            return false;
        }
    return true;
}

bool TimeLimitedCalls::finishedWithin(const Call& call, std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    return state_->finished.wait_for(lock, limit, [&] { return call->done; });
}

// A call given up: left behind where it runs, never started where it still waits.
void TimeLimitedCalls::abandon(const Call& call) const {
    std::lock_guard lock(state_->mutex);
    if (call->done) return;
    const std::shared_ptr<Worker> current = state_->worker;
    if (!current) return;
    auto& queue = current->queue;
    if (const auto it = std::find(queue.begin(), queue.end(), call); it != queue.end()) {
        queue.erase(it);
        return;
    }
    if (call->runner == current.get()) retireCurrent(state_);
}

}  // namespace vantrel
