#pragma once
// What an ejection tells while it runs, for those who watch the drives
// (`vantrel --watch`). Told on the thread that ejects; an implementation
// never blocks it.

#include "records/Drive.h"
#include "records/EjectionResult.h"
#include "records/WriteProgress.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {

// Where an ejection stands while it runs. "waitingForHolders": a wait for
// the drive to be free (`--eject --wait`), with the seconds left of it. The
// data still on its way to the drive has a phase of its own, "writing",
// whose figures come as members of their own beside these.
struct EjectionProgress {
    std::string phase;
    std::optional<std::int64_t> secondsLeft;
    std::optional<std::int64_t> holders;  // processes found holding the drive
    std::optional<WriteProgress> writing;  // "writing": what was written, what waits, the rate
};

class EjectionEvents {
public:
    virtual ~EjectionEvents() = default;
    virtual void started(const Drive& drive) const = 0;
    virtual void progressing(const Drive& drive, const EjectionProgress& progress) const = 0;
    // Ejected, or refused with what holds the drive.
    virtual void ended(const Drive& drive, const EjectionResult& result) const = 0;
    // Neither: the attempt itself failed.
    virtual void failed(const Drive& drive, const std::string& message) const = 0;
};

}  // namespace vantrel
