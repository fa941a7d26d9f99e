#pragma once
// The main thread of the command-line modes that run the model (--watch,
// --eject --wait): one poll(2) loop on the calling thread runs the posted
// steps, fires the boot-time timers and tells of descriptors that are ready.
// Nothing wakes it but a step posted, a timer due or a descriptor: idle, it
// sleeps in the kernel.

#include "runtime/Clock.h"
#include "runtime/MainExecutor.h"
#include "runtime/Task.h"
#include "runtime/ThreadWorkers.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace vantrel {

class PollLoop final : public MainExecutor, public Clock {
public:
    PollLoop();
    ~PollLoop() override;
    PollLoop(const PollLoop&) = delete;
    PollLoop& operator=(const PollLoop&) = delete;

    Runtime runtime() { return Runtime{*this, *this, workers}; }

    // MainExecutor: safe from any thread.
    void post(std::function<void()> job) override;
    // Clock: CLOCK_BOOTTIME, as the application's.
    Duration now() const override;
    void after(Duration delay, std::function<void()> fire) override;

    // Calls `ready` on the loop with the poll events of `fd` (among `events`,
    // and POLLERR, POLLHUP, POLLNVAL) whenever it has some. Until `unwatch`.
    int watch(int fd, short events, std::function<void(short)> ready);
    void unwatch(int id);
    // Changes the events a watched descriptor is polled for.
    void setEvents(int id, short events);

    // Runs until `quit`; the status given to it.
    int run();
    void quit(int status);

    // Drops the steps and timers still held, with the tasks waiting in them.
    void clear();

    // Blocking calls run on their own threads; waits up to `limit` for them at the end.
    bool waitForWorkers(std::chrono::milliseconds limit) { return workers.waitUntilIdle(limit); }

private:
    struct Watch {
        int fd;
        short events;
        std::function<void(short)> ready;
    };
    void runJobs();
    void fireDue();

    ThreadWorkers workers;
    int wakeFd = -1;  // an eventfd: another thread posted
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    std::multimap<Duration, std::function<void()>> timers;  // equal times fire in the order set
    std::map<int, Watch> watches;
    int lastWatch = 0;
    bool running = false;
    int status = 0;
};

}  // namespace vantrel
