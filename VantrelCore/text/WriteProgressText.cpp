/*
 * Builds the localised lines shown while data still waits to be written, using L10n keys for the
 * wording and ByteText for numbers and sizes.
 */
#include "text/WriteProgressText.h"

#include "text/ByteText.h"
#include "text/L10n.h"

namespace vantrel::WriteProgressText {

std::string duration(std::int64_t seconds) {
    if (seconds < 1) seconds = 1;
    if (seconds < 60) return L10n::text("writing.seconds", {ByteText::formatNumber(static_cast<double>(seconds), 0)});
    // Minutes and hours are rounded up. For example, 61 s reads as 2 min, 3600 s gives 60 minutes
    // and so falls through to 1 h, and 3601 s gives 61 minutes and then 2 h.
    const std::int64_t minutes = (seconds + 59) / 60;
    if (minutes < 60) return L10n::text("writing.minutes", {ByteText::formatNumber(static_cast<double>(minutes), 0)});
    const std::int64_t hours = (minutes + 59) / 60;
    return L10n::text("writing.hours", {ByteText::formatNumber(static_cast<double>(hours), 0)});
}

std::string headline(const WriteProgress& progress, const std::string& driveName) {
    // Zero or negative waiting bytes mean only the finishing step remains.
    if (progress.waitingBytes <= 0) return L10n::text("writing.finishing", {driveName});
    std::string line = L10n::text(progress.waitingAtMost ? "writing.atMostToDrive" : "writing.toDrive",
                                  {ByteText::format(progress.waitingBytes), driveName});
    // The time left is appended only when it is known and positive.
    if (progress.secondsLeft && *progress.secondsLeft > 0)
        line += " · " + L10n::text("writing.timeLeft", {duration(*progress.secondsLeft)});
    return line;
}

std::string detail(const WriteProgress& progress) {
    std::string line = L10n::text("writing.written", {ByteText::format(progress.writtenBytes)});
    if (progress.bytesPerSecond) line += " · " + L10n::text("writing.rate", {ByteText::format(*progress.bytesPerSecond)});
    return line;
}

}  // namespace vantrel::WriteProgressText
