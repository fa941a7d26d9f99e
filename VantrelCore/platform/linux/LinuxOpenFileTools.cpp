#include "platform/linux/LinuxOpenFileTools.h"

#include "commands/CommandRunner.h"
#include "platform/linux/DriveUsers.h"
#include "platform/linux/MountTable.h"
#include "platform/linux/ProcOpenFiles.h"
#include "platform/linux/TimeLimitedCalls.h"

#include <unistd.h>

#include <algorithm>

namespace vantrel {
namespace {

// Beyond its own limit, the time the walk is given to notice it.
constexpr long walkGraceMilliseconds = 2000;

}  // namespace

LinuxOpenFileTools::LinuxOpenFileTools(std::string lsof, std::string base64)
    : LinuxOpenFileTools(std::move(lsof), std::move(base64), ::geteuid() == 0) {}

std::vector<std::string> LinuxOpenFileTools::arguments(const std::string& mountPath) {
    std::vector<std::string> out{"-n", "-P", "-F0pcufatns"};
    const std::shared_ptr<const MountTable> mounts = MountTable::current();
    for (const auto& mount : mounts->entries()) {
        if (mount.isLocal()) continue;
        out.push_back("-e");
        out.push_back(mount.target);
    }
    for (const char* last : {"+f", "--"}) out.emplace_back(last);
    out.push_back(mountPath);
    return out;
}

CommandResult LinuxOpenFileTools::listOpenFiles(const std::string& mountPath, double timeoutSeconds) const {
    // The walk keeps its own deadline between processes; a call stuck inside
    // one (a process's memory map locked, a path that leads onto a stalled
    // file system) is left behind on its worker, and the scan ends as a
    // child lsof would at the limit: timed out.
    static const TimeLimitedCalls calls;
    const std::string procRoot = procRoot_;
    const auto limit = std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000) + walkGraceMilliseconds);
    const std::optional<std::optional<CommandResult>> walked = calls.value<std::optional<CommandResult>>(
        [mountPath, timeoutSeconds, procRoot] { return ProcOpenFiles::list(mountPath, timeoutSeconds, procRoot); },
        limit);
    if (!walked) return CommandResult{1, "", "", true};
    if (*walked) return std::move(**walked);
    return runLsof(mountPath, timeoutSeconds);
}

std::vector<CommandResult> LinuxOpenFileTools::listOpenFiles(const std::vector<std::string>& mountPaths,
                                                             double timeoutSeconds) const {
    static const TimeLimitedCalls calls;
    const std::string procRoot = procRoot_;
    const auto limit = std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000) + walkGraceMilliseconds);
    using Answers = std::vector<std::optional<CommandResult>>;
    const std::optional<Answers> walked = calls.value<Answers>(
        [mountPaths, timeoutSeconds, procRoot] { return ProcOpenFiles::listMany(mountPaths, timeoutSeconds, procRoot); },
        limit);
    std::vector<CommandResult> answers;
    for (size_t i = 0; i < mountPaths.size(); ++i) {
        if (!walked)
            answers.push_back(CommandResult{1, "", "", true});
        else if ((*walked)[i])
            answers.push_back(std::move(*(*walked)[i]));
        else
            answers.push_back(runLsof(mountPaths[i], timeoutSeconds));
    }
    return answers;
}

std::optional<DriveFileScan> LinuxOpenFileTools::listDriveFiles(const std::string& wholeDisk,
                                                                const std::vector<std::string>& mountPaths,
                                                                double timeoutSeconds) const {
    // Only over the real /proc: the other namespaces' tables and the
    // devices are the system's.
    if (procRoot_ != "/proc") return std::nullopt;
    const LinuxSysfs sysfs;
    if (!sysfs.isWholeDisk(wholeDisk)) return std::nullopt;
    const DiskDevices devices = devicesOf(sysfs, wholeDisk);
    const std::shared_ptr<const MountTable> table = MountTable::current();
    const std::vector<MountEntry> ours = mountsOf(devices.set, *table);
    const std::vector<ForeignNamespace> namespaces = otherMountNamespaces();
    const std::vector<ForeignMount> elsewhere = mountsElsewhere(devices.set, namespaces);
    const HeldThings things = heldThingsOf(devices.set, ours, elsewhere);
    // Names may be looked up only where every file system of the disk is
    // one the kernel answers for from its disk.
    const bool lookups = std::all_of(ours.begin(), ours.end(), [](const MountEntry& m) {
        return m.isLocal() && !m.isServedFromUserSpace();
    });

    static const TimeLimitedCalls calls;
    const auto limit = std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000) + walkGraceMilliseconds);
    const std::optional<std::optional<CommandResult>> walked = calls.value<std::optional<CommandResult>>(
        [things, mountPaths, lookups, timeoutSeconds] {
            return ProcOpenFiles::listHolding(things, mountPaths, lookups, timeoutSeconds);
        },
        limit);
    DriveFileScan scan;
    if (!walked)
        scan.result = CommandResult{1, "", "", true};
    else if (*walked)
        scan.result = std::move(**walked);
    else
        return std::nullopt;
    scan.users = usersOf(devices, sysfs, *table, namespaces);
    // A copy of the mount that the ejection's unmount would leave behind
    // refuses it, whoever holds files there.
    for (const auto& copy : unreachableCopies(elsewhere, ours))
        scan.users.push_back("its mount at " + copy.mount.target + " in another mount namespace (seen by process " +
                             std::to_string(copy.pid) + ")");
    scan.otherProcessesUnseen = !ProcOpenFiles::seesEveryProcess();
    return scan;
}

CommandResult LinuxOpenFileTools::runLsof(const std::string& mountPath, double timeoutSeconds) const {
    CommandResult r = CommandRunner::run(lsof_, arguments(mountPath), timeoutSeconds);
    if (!seesEveryProcess_ && !r.timedOut && r.status < 2) r.status = 2;
    return r;
}

}  // namespace vantrel
