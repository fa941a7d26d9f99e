#include "runtime/PollLoop.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <system_error>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vantrel {

PollLoop::PollLoop() {
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

PollLoop::~PollLoop() {
    // Steps and timers still held may hold tasks; they go before the descriptor.
    clear();
    ::close(wakeFd);
}

void PollLoop::clear() {
    // Dropping a task may post or set a timer again: until nothing is left.
    for (;;) {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(mutex);
            dropped.swap(jobs);
        }
        auto droppedTimers = std::move(timers);
        timers.clear();
        if (dropped.empty() && droppedTimers.empty()) break;
    }
}

void PollLoop::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex);
        jobs.push_back(std::move(job));
    }
    const std::uint64_t one = 1;
    while (::write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

Clock::Duration PollLoop::now() const {
    timespec t{};
    ::clock_gettime(CLOCK_BOOTTIME, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

void PollLoop::after(Duration delay, std::function<void()> fire) {
    timers.emplace(now() + std::max(delay, Duration::zero()), std::move(fire));
}

int PollLoop::watch(int fd, short events, std::function<void(short)> ready) {
    watches.emplace(++lastWatch, Watch{fd, events, std::move(ready)});
    return lastWatch;
}

void PollLoop::unwatch(int id) { watches.erase(id); }

void PollLoop::setEvents(int id, short events) {
    if (auto found = watches.find(id); found != watches.end()) found->second.events = events;
}

void PollLoop::quit(int code) {
    status = code;
    running = false;
}

void PollLoop::runJobs() {
    std::uint64_t count = 0;
    while (::read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    // Only what was posted before this turn: a step that posts again waits for the next.
    std::deque<std::function<void()>> turn;
    {
        std::lock_guard lock(mutex);
        turn.swap(jobs);
    }
    while (!turn.empty() && running) {
        auto job = std::move(turn.front());
        turn.pop_front();
        job();
    }
    if (!turn.empty()) {
        std::lock_guard lock(mutex);
        for (auto it = turn.rbegin(); it != turn.rend(); ++it) jobs.push_front(std::move(*it));
    }
}

void PollLoop::fireDue() {
    const Duration current = now();
    // One at a time, taken out before it runs: a timer may set new ones.
    while (running && !timers.empty() && timers.begin()->first <= current) {
        auto due = timers.extract(timers.begin());
        due.mapped()();
    }
}

int PollLoop::run() {
    running = true;
    while (running) {
        bool pending;
        {
            std::lock_guard lock(mutex);
            pending = !jobs.empty();
        }
        int timeout = -1;
        if (pending) {
            timeout = 0;
        } else if (!timers.empty()) {
            const auto left = timers.begin()->first - now();
            // Rounded up: a timer is never fired a little early and looked at again.
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            timeout = static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
        }
        std::vector<pollfd> fds{{wakeFd, POLLIN, 0}};
        std::vector<int> ids;
        for (const auto& [id, w] : watches) {
            fds.push_back({w.fd, w.events, 0});
            ids.push_back(id);
        }
        const int n = ::poll(fds.data(), fds.size(), timeout);
        if (n < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
        runJobs();
        fireDue();
        for (size_t i = 1; running && n > 0 && i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            // A watch removed by an earlier call of this turn is not told.
            auto found = watches.find(ids[i - 1]);
            if (found == watches.end()) continue;
            auto ready = found->second.ready;
            ready(fds[i].revents);
        }
    }
    return status;
}

}  // namespace vantrel
