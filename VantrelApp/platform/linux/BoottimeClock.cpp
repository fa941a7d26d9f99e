/*
 * Keeps callbacks in a multimap ordered by boot-time deadline and drives them from one
 * non-blocking timerfd. after adds an entry and rearms; when the timerfd becomes readable, the
 * notifier calls fireDue, which runs what is due and rearms for the earliest remaining deadline.
 */
#include "platform/linux/BoottimeClock.h"

#include <QSocketNotifier>

#include <cerrno>
#include <system_error>
#include <ctime>

#include <sys/timerfd.h>
#include <unistd.h>

namespace vantrel {

BoottimeClock::BoottimeClock() {
    fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    // Construction fails with timerfd_create's errno rather than leaving a clock that never fires.
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "timerfd_create");
    notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { fireDue(); });
}

BoottimeClock::~BoottimeClock() {
    notifier.reset();
    ::close(fd);
}

Clock::Duration BoottimeClock::now() const {
    timespec t{};
    ::clock_gettime(CLOCK_BOOTTIME, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

void BoottimeClock::after(Duration delay, std::function<void()> fire) {
    // A negative delay counts as zero, so the callback runs on the next firing.
    timers.emplace(now() + std::max(delay, Duration::zero()), std::move(fire));
    arm();
}

void BoottimeClock::fireDue() {
    std::uint64_t expirations = 0;
    // Reading consumes the expiration count and ends readability; a read that finds nothing fails
    // with EAGAIN, which is ignored.
    while (::read(fd, &expirations, sizeof expirations) < 0 && errno == EINTR) {
    }
    // Taken once: a callback that sets a zero-delay timer gets a deadline later than this and
    // waits for the rearmed timerfd, so the loop always ends.
    const Duration current = now();
    // One at a time, taken out before it runs: a timer may set new ones.
    while (!timers.empty() && timers.begin()->first <= current) {
        auto due = timers.extract(timers.begin());
        due.mapped()();
    }
    arm();
}

void BoottimeClock::arm() {
    itimerspec when{};  // all zero disarms
    if (!timers.empty()) {
        // An absolute time already past fires at once; zero would disarm instead.
        const auto deadline = std::max(timers.begin()->first, Duration(1));
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline);
        when.it_value.tv_sec = static_cast<time_t>(seconds.count());
        when.it_value.tv_nsec = static_cast<long>((deadline - seconds).count());
    }
    ::timerfd_settime(fd, TFD_TIMER_ABSTIME, &when, nullptr);
}

}  // namespace vantrel
