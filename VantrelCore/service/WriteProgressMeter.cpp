#include "service/WriteProgressMeter.h"

#include <cmath>
#include <limits>

namespace vantrel {
namespace {

std::int64_t clamped(std::uint64_t value) {
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(value > most ? most : value);
}

}  // namespace

WriteProgress WriteProgressMeter::add(Time at, const WriteSample& sample) {
    if (!base_) base_ = sample.writtenBytes;
    // A counter that goes back belongs to a disk that came again under the
    // same name: what was written before still counts, and counting goes on
    // from the new value.
    if (sample.writtenBytes < *base_) {
        carried_ += recent_.empty() ? 0 : recent_.back().written;
        base_ = sample.writtenBytes;
        recent_.clear();
    }
    const std::uint64_t written = carried_ + (sample.writtenBytes - *base_);
    if (!recent_.empty() && at < recent_.back().at) at = recent_.back().at;  // never backwards
    recent_.push_back({at, written - carried_});
    // Keep one reading at or before the window's start, so the span covers it.
    while (recent_.size() > 2 && at - recent_[1].at >= rateWindow) recent_.pop_front();

    WriteProgress progress;
    progress.bsdName = bsdName_;
    progress.writtenBytes = clamped(written);
    progress.waitingBytes = clamped(sample.pendingBytes);
    progress.waitingAtMost = sample.pendingSystemWide;

    const Time span = at - recent_.front().at;
    if (span >= shortestSpan) {
        const double seconds = std::chrono::duration<double>(span).count();
        const double rate = static_cast<double>(recent_.back().written - recent_.front().written) / seconds;
        progress.bytesPerSecond = static_cast<std::int64_t>(std::llround(rate));
        if (sample.pendingBytes == 0)
            progress.secondsLeft = 0;
        else if (rate >= 1.0)
            progress.secondsLeft = static_cast<std::int64_t>(
                std::min(std::ceil(static_cast<double>(sample.pendingBytes) / rate), 1e12));
    }
    return progress;
}

}  // namespace vantrel
