#include "platform/linux/LinuxOpenFileTools.h"

#include "commands/CommandRunner.h"
#include "platform/linux/DriveUsers.h"
#include "platform/linux/MountTable.h"
#include "platform/linux/ProcOpenFiles.h"
#include "platform/linux/TimeLimitedCalls.h"
#include "text/VantrelError.h"

#include <unistd.h>

#include <algorithm>
#include <semaphore>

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
    return std::move(listOpenFiles(std::vector<std::string>{mountPath}, timeoutSeconds).front());
}

std::vector<CommandResult> LinuxOpenFileTools::listOpenFiles(const std::vector<std::string>& mountPaths,
                                                             double timeoutSeconds) const {
    const std::string procRoot = procRoot_;
    const std::optional<std::vector<CommandResult>> walked = walkWithin(
        timeoutSeconds,
        [mountPaths, timeoutSeconds, procRoot]() -> std::optional<std::vector<CommandResult>> {
            std::vector<CommandResult> out;
            for (auto& answer : ProcOpenFiles::listMany(mountPaths, timeoutSeconds, procRoot))
                // A mount point the walk cannot answer for goes to lsof below.
                out.push_back(answer ? std::move(*answer) : CommandResult{-1, "", "", false});
            return out;
        },
        mountPaths.size());
    std::vector<CommandResult> answers;
    for (size_t i = 0; i < mountPaths.size(); ++i) {
        if (walked && (*walked)[i].status != -1)
            answers.push_back(std::move((*walked)[i]));
        else
            answers.push_back(runLsof(mountPaths[i], timeoutSeconds));
    }
    return answers;
}

std::vector<DriveHolders> LinuxOpenFileTools::holdersOf(const std::vector<DriveQuery>& drives,
                                                        double timeoutSeconds) const {
    std::vector<DriveHolders> answers(drives.size());
    // The disks the walk can search whole: only over the real /proc, since
    // the other namespaces' tables and the devices are the system's.
    const LinuxSysfs sysfs;
    std::vector<size_t> whole;
    for (size_t i = 0; i < drives.size(); ++i)
        if (procRoot_ == "/proc" && sysfs.isWholeDisk(drives[i].wholeDisk)) whole.push_back(i);

    std::optional<std::vector<CommandResult>> walked;
    if (!whole.empty()) {
        // The mount tables are read once for every disk.
        const std::shared_ptr<const MountTable> table = MountTable::current();
        const std::vector<ForeignNamespace> namespaces = otherMountNamespaces();
        std::vector<ProcOpenFiles::HoldingQuery> queries;
        for (const size_t i : whole) {
            const DiskDevices devices = devicesOf(sysfs, drives[i].wholeDisk);
            const std::vector<MountEntry> ours = mountsOf(devices.set, *table);
            const std::vector<ForeignMount> elsewhere = mountsElsewhere(devices.set, namespaces);
            // Names may be looked up only where every file system of the disk
            // is one the kernel answers for from its disk.
            const bool lookups = std::all_of(ours.begin(), ours.end(), [](const MountEntry& m) {
                return m.isLocal() && !m.isServedFromUserSpace();
            });
            queries.push_back({heldThingsOf(devices.set, ours, elsewhere), drives[i].mountPaths, lookups});
            DriveHolders& answer = answers[i];
            answer.uses = usersOf(devices, sysfs, *table, namespaces);
            // A copy of the mount that the ejection's unmount would leave
            // behind refuses it, whoever holds files there.
            for (const auto& copy : unreachableCopies(elsewhere, ours)) answer.uses.push_back(foreignMountUse(copy));
            answer.otherProcessesUnseen = !ProcOpenFiles::seesEveryProcess();
        }
        walked = walkWithin(timeoutSeconds, [queries = std::move(queries), timeoutSeconds] {
            return ProcOpenFiles::listHolding(queries, timeoutSeconds);
        }, whole.size());
        for (size_t k = 0; walked && k < whole.size(); ++k) answers[whole[k]].result = std::move((*walked)[k]);
    }
    // Where the walk cannot serve, each volume is scanned on its own.
    for (size_t i = 0; i < drives.size(); ++i) {
        if (walked && std::find(whole.begin(), whole.end(), i) != whole.end()) continue;
        DriveHolders scanned = DriveHolders::joined(listOpenFiles(drives[i].mountPaths, timeoutSeconds));
        // What the tables told of the disk still holds.
        scanned.uses = std::move(answers[i].uses);
        scanned.otherProcessesUnseen = answers[i].otherProcessesUnseen;
        answers[i] = std::move(scanned);
    }
    return answers;
}

std::optional<std::vector<CommandResult>> LinuxOpenFileTools::walkWithin(
    double timeoutSeconds, std::function<std::optional<std::vector<CommandResult>>()> walk, size_t answers) {
    // The walk keeps its own deadline between processes; a call stuck inside
    // one (a process's memory map locked, a path that leads onto a stalled
    // file system) is left behind on its worker, and the search ends as a
    // child lsof would at the limit: timed out. One walk at a time: a walk
    // left behind keeps its thread, and a later one waits for its turn
    // rather than leave one more thread behind on the same process.
    static const TimeLimitedCalls calls;
    static std::binary_semaphore turn{1};
    const auto limit = std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000) + walkGraceMilliseconds);
    const std::vector<CommandResult> timedOut(answers, CommandResult{1, "", "", true});
    if (!turn.try_acquire_for(limit)) return timedOut;
    struct Outcome {
        std::optional<std::vector<CommandResult>> results;
        std::string error;
    };
    const std::optional<Outcome> outcome = calls.value<Outcome>(
        [walk = std::move(walk)] {
            // The turn passes on when the walk ends, however late.
            struct Release {
                ~Release() { turn.release(); }
            } release;
            // What the walk throws is no time-out: it is told as it is.
            try {
                return Outcome{walk(), {}};
            } catch (const std::exception& e) {
                return Outcome{std::nullopt, e.what()};
            }
        },
        limit);
    if (!outcome) return timedOut;
    if (!outcome->error.empty()) throw VantrelError::message(outcome->error);
    return outcome->results;
}

CommandResult LinuxOpenFileTools::runLsof(const std::string& mountPath, double timeoutSeconds) const {
    CommandResult r = CommandRunner::run(lsof_, arguments(mountPath), timeoutSeconds);
    if (!seesEveryProcess_ && !r.timedOut && r.status < 2) r.status = 2;
    return r;
}

}  // namespace vantrel
