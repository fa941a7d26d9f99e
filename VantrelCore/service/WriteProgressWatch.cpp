/*
 * Samples a disk's write counters on a thread of its own and feeds them to a `WriteProgressMeter`.
 * The mutex guards `ending_` and `showed_` and is released around the counter read and the `show`
 * call. Without a reader, no thread starts. The destructor sets `ending_`, wakes the thread and
 * joins it.
 */
#include "service/WriteProgressWatch.h"

#include "service/WriteProgressMeter.h"

namespace vantrel {

WriteProgressWatch::WriteProgressWatch(const WriteCounters& counters, const std::string& wholeDisk, Show show,
                                       std::chrono::milliseconds period) {
    std::shared_ptr<const WriteCounterReader> reader = counters.open(wholeDisk);
    if (!reader) return;
    thread_ = std::thread([this, reader = std::move(reader), show = std::move(show), period, wholeDisk] {
        WriteProgressMeter meter(wholeDisk);
        const auto origin = std::chrono::steady_clock::now();
        std::unique_lock lock(mutex_);
        for (bool first = true;; first = false) {
            lock.unlock();
            const auto sample = reader->read();
            const auto at = std::chrono::steady_clock::now() - origin;
            lock.lock();
            // Checked after each relock, so a destructor that ran during the read stops the thread
            // before any further `show`.
            if (ending_) return;
            if (sample) {
                const WriteProgress progress = meter.add(at, *sample);
                // The first reading only sets the meter's base.
                if (!first && worthShowing(progress)) {
                    showed_ = true;
                    lock.unlock();
                    show(progress);
                    lock.lock();
                }
            }
            if (wake_.wait_for(lock, period, [&] { return ending_; })) return;
        }
    });
}

WriteProgressWatch::~WriteProgressWatch() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool WriteProgressWatch::showed() const {
    std::lock_guard lock(mutex_);
    return showed_;
}

}  // namespace vantrel
