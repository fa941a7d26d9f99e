#pragma once
#include "native/vantrel_native.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

// The kernel's process information and verified signals, as the native
// functions give them. Tests replace it with a table they control.
class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    virtual int processInfo(std::int32_t pid, vantrel_process_record* record) const = 0;
    virtual int signalVerified(const vantrel_process_record* record, int signal) const = 0;
    virtual std::uint32_t currentUser() const = 0;
    virtual std::int32_t currentProcess() const = 0;
    // Blocks the calling thread while a process is given time to end.
    virtual void pause(double seconds) const = 0;
    // Executables without which the session cannot live; never offered for stopping.
    virtual const std::vector<std::string>& protectedExecutables() const = 0;
};

}  // namespace vantrel
