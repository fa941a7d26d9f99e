#pragma once
#include "ports/WriteCounters.h"
#include "records/WriteProgress.h"

#include <chrono>
#include <deque>
#include <optional>
#include <string>

namespace vantrel {

// Turns the counters of one drive, read once in a while during an
// ejection, into its progress: what it wrote since the first reading, what
// still waits, the rate over the last few seconds and the time left at
// that rate. The times are those of any steady clock, given by the caller.
class WriteProgressMeter {
public:
    using Time = std::chrono::steady_clock::duration;

    // Over how long the rate is measured: long enough to smooth the bursts
    // of a drive's cache, short enough to follow a drive that slows down.
    static constexpr Time rateWindow = std::chrono::seconds(5);
    // The rate needs readings at least this far apart.
    static constexpr Time shortestSpan = std::chrono::milliseconds(500);

    explicit WriteProgressMeter(std::string bsdName) : bsdName_(std::move(bsdName)) {}

    // The progress after a reading taken at `at`; readings come in time order.
    WriteProgress add(Time at, const WriteSample& sample);

private:
    struct Point {
        Time at;
        std::uint64_t written;
    };

    std::string bsdName_;
    std::optional<std::uint64_t> base_;  // the disk's counter at the first reading
    std::uint64_t carried_ = 0;          // written before the counter started again from a lower value
    std::deque<Point> recent_;           // inside the rate's window, and the one before it
};

}  // namespace vantrel
