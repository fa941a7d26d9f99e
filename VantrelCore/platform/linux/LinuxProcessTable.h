/*
 * Linux's ProcessTable: lookup and verified signalling go to the native process functions, and the
 * ids come from getuid and getpid.
 */
#pragma once
#include "ports/ProcessTable.h"

namespace vantrel {

// The native functions over /proc and pidfds.
class LinuxProcessTable final : public ProcessTable {
public:
    int processInfo(std::int32_t pid, vantrel_process_record* record) const override;
    int signalVerified(const vantrel_process_record* record, int signal) const override;
    std::uint32_t currentUser() const override;
    std::int32_t currentProcess() const override;
    void pause(double seconds) const override;
    // Returns a static list built once, so the reference stays valid.
    const std::vector<std::string>& protectedExecutables() const override;
};

}  // namespace vantrel
