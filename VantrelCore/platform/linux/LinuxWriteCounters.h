#pragma once
#include "platform/linux/LinuxSysfs.h"
#include "ports/WriteCounters.h"

#include <string>

namespace vantrel {

// Where the kernel's write-back figures are read; tests point it at files of their own.
struct WriteCounterPlaces {
    std::string meminfo = "/proc/meminfo";
    // One folder per backing device ("8:16/stats"), where debugfs is mounted
    // and this user may read it: the drive's own figure.
    std::string deviceStats = "/sys/kernel/debug/bdi";
};

// The disk's written-sectors counter (its stat file) and the data that
// waits for it: the drive's own figure where the system gives one to this
// user and every file system of the drive sits on the disk itself, else
// the whole system's (a mapper device in between keeps pages of its own).
class LinuxWriteCounters : public WriteCounters {
public:
    explicit LinuxWriteCounters(LinuxSysfs sysfs = LinuxSysfs(), WriteCounterPlaces places = WriteCounterPlaces())
        : sysfs_(std::move(sysfs)), places_(std::move(places)) {}

    std::shared_ptr<const WriteCounterReader> open(const std::string& wholeDisk) const override;

private:
    LinuxSysfs sysfs_;
    WriteCounterPlaces places_;
};

}  // namespace vantrel
