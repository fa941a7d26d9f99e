#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vantrel {

// The kernel's counters of one disk at one moment.
struct WriteSample {
    std::uint64_t writtenBytes = 0;   // written by the disk since it appeared
    std::uint64_t pendingBytes = 0;   // in the page cache, not yet on the disk
    bool pendingSystemWide = false;   // `pendingBytes` counts every disk's data, not this one's alone

    bool operator==(const WriteSample&) const = default;
};

// Reads the counters of one disk, chosen once when it was opened; each
// reading costs a look at two small files at most.
class WriteCounterReader {
public:
    virtual ~WriteCounterReader() = default;
    // Nothing when the counters cannot be read (the disk went away).
    virtual std::optional<WriteSample> read() const = 0;
};

// Where the counters of a disk are read. Nothing for a name that is no
// whole disk of this system.
class WriteCounters {
public:
    virtual ~WriteCounters() = default;
    virtual std::shared_ptr<const WriteCounterReader> open(const std::string& wholeDisk) const = 0;
};

}  // namespace vantrel
