/*
 * Test fakes that a test fills directly. mount keeps the volume source and the disk arbitration
 * fake in agreement about one volume. The process table compares a process's identity with a fresh
 * read before it records a signal. The login items log each call and can be told to refuse.
 * signalVerified rereads through processInfo, so a test's beforeRead hook also runs between the
 * caller's read and the signal.
 */
#include "FakePorts.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace vantrel::testing {

std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">" +
           body + "</plist>\n";
}

void FakeSystem::setExternalDisks(const std::vector<std::string>& disks) {
    std::string entries;
    // Each disk becomes a dict holding only its DeviceIdentifier. An empty list still gives a
    // plist with an empty array, which the FakeSystem constructor uses.
    for (const auto& d : disks) entries += "<dict><key>DeviceIdentifier</key><string>" + d + "</string></dict>";
    diskTools.listResult = CommandResult{0, plist("<dict><key>AllDisksAndPartitions</key><array>" + entries +
                                                  "</array></dict>"),
                                         "", false};
}

void FakeSystem::mount(const std::string& path, const std::string& bsd, const std::string& whole,
                       const std::string& name, std::uint64_t deviceNumber, std::int64_t total,
                       std::int64_t available) {
    volumes.paths.push_back(path);
    VolumeResources r;
    r.name = name;
    // The UUID comes from the device name, so mounting on "disk4s1" gives "UUID-disk4s1".
    r.uuid = "UUID-" + bsd;
    r.totalBytes = total;
    r.availableBytes = available;
    r.readOnly = false;
    r.isLocal = true;
    volumes.resourcesByPath[path] = r;
    volumes.deviceNumbers[path] = deviceNumber;
    arbitration.volumeDisks[path] = bsd;
    arbitration.wholeDisks[bsd] = whole;
    // The whole disk also maps to itself, so wholeDisk and diskExists resolve for both the
    // partition name and the whole disk name.
    arbitration.wholeDisks[whole] = whole;
}

void FakeProcessTable::add(std::int32_t pid, std::uint32_t uid, const std::string& path, std::uint64_t seconds,
                           std::uint64_t micros) {
    vantrel_process_record r{};
    r.pid = pid;
    r.uid = uid;
    r.startedSeconds = seconds;
    r.startedMicroseconds = micros;
    // At most size-1 bytes are copied into the zeroed record, so a longer path is cut short but
    // keeps its terminating NUL.
    std::strncpy(r.path, path.c_str(), sizeof r.path - 1);
    processes[pid] = r;
}

int FakeProcessTable::processInfo(std::int32_t pid, vantrel_process_record* record) const {
    // A pid below 2 or a null record is rejected before the hook runs or the read is counted.
    if (pid < 2 || !record) return EINVAL;
    // The hook gets the number of earlier reads, so 0 on the first read.
    if (beforeRead) beforeRead(reads);
    ++reads;
    // The record is cleared first, so an unknown pid leaves it all zero beside ESRCH.
    std::memset(record, 0, sizeof *record);
    auto it = processes.find(pid);
    if (it == processes.end()) return ESRCH;
    *record = it->second;
    return 0;
}

int FakeProcessTable::signalVerified(const vantrel_process_record* record, int signal) const {
    // Records of another user, or with a pid below 2, get EPERM without the table being read.
    if (!record || record->uid != user || record->pid < 2) return EPERM;
    vantrel_process_record fresh{};
    if (int e = processInfo(record->pid, &fresh)) return e;
    // A different owner, start time or path means the record no longer matches the table, and that
    // is reported as ESRCH.
    if (fresh.uid != record->uid || fresh.startedSeconds != record->startedSeconds ||
        fresh.startedMicroseconds != record->startedMicroseconds || std::strcmp(fresh.path, record->path) != 0)
        return ESRCH;
    // A nonzero killResult is returned only after every check passes, and the signal is then left
    // out of sent.
    if (killResult != 0) return killResult;
    sent.emplace_back(record->pid, signal);
    return 0;
}

void FakeLoginItems::registerItem() const {
    calls.push_back("register");
    // The call is logged before a refusal, so a refused call shows in calls while state stays as
    // it was.
    if (refuse) throw std::system_error(EPERM, std::generic_category(), "Operation not permitted");
    state = afterRegister;
}

void FakeLoginItems::unregisterItem() const {
    calls.push_back("unregister");
    if (refuse) throw std::system_error(EPERM, std::generic_category(), "Operation not permitted");
    state = notRegistered;
}

}  // namespace vantrel::testing
