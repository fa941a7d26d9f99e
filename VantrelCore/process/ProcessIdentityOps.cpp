/*
 * Reads a process's identity from the process table and signals that process only while it is
 * still the one recorded. The signal path reads the table twice: the first read compares the whole
 * identity, and the second supplies the fresh record that signalVerified acts on.
 */
#include "native/vantrel_native.h"
#include "ports/ProcessTable.h"
#include "records/ProcessIdentity.h"
#include "text/Utf8.h"
#include "text/VantrelError.h"

#include <cerrno>
#include <cstring>

namespace vantrel {

ProcessIdentity ProcessIdentity::fromRecord(std::int32_t pid, const vantrel_process_record& record) {
    // strnlen stops at the buffer's end, so a path that fills record.path with no terminator is
    // still cut to the buffer's size.
    const size_t length = strnlen(record.path, sizeof record.path);
    return ProcessIdentity{pid, record.uid, Utf8::decodeLossy(std::string_view(record.path, length)),
                           record.startedSeconds, record.startedMicroseconds};
}

std::optional<ProcessIdentity> ProcessIdentity::read(const ProcessTable& processes, std::int32_t pid) {
    vantrel_process_record record{};
    if (processes.processInfo(pid, &record) != 0) return std::nullopt;
    return fromRecord(pid, record);
}

void ProcessIdentity::signal(const ProcessTable& processes, int signal) const {
    auto current = read(processes, pid);
    if (!current || *current != *this) throw VantrelError::key("process.identityChanged");
    vantrel_process_record record{};
    if (processes.processInfo(pid, &record) != 0) throw VantrelError::key("quickLook.alreadyClosed");
    // The start time is compared again because the process may have been replaced between the two
    // reads.
    if (record.startedSeconds != startedSeconds || record.startedMicroseconds != startedMicroseconds)
        throw VantrelError::key("process.identityChanged");
    int result = processes.signalVerified(&record, signal);
    // Sent, or the process is already gone: either way it is no longer there to hold anything.
    if (result == 0 || result == ESRCH) return;
    throw VantrelError::key("quickLook.closeDenied");
}

}  // namespace vantrel
