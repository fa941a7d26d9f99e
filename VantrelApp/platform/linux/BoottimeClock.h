#pragma once
#include "runtime/Clock.h"

#include <map>
#include <memory>

class QSocketNotifier;

namespace vantrel {

// Time since boot, counting while the computer sleeps (CLOCK_BOOTTIME).
// Qt's own timers stop during suspend, so a wait of eight seconds could
// last hours; these timers run on one timerfd watched by the event loop.
// Main thread only.
class BoottimeClock final : public Clock {
public:
    BoottimeClock();
    ~BoottimeClock() override;
    BoottimeClock(const BoottimeClock&) = delete;
    BoottimeClock& operator=(const BoottimeClock&) = delete;

    Duration now() const override;
    void after(Duration delay, std::function<void()> fire) override;

private:
    void fireDue();
    void arm();

    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::multimap<Duration, std::function<void()>> timers;  // by deadline; equal deadlines in the order set
};

}  // namespace vantrel
