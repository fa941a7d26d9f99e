// Ejecting from the model: one drive, all in turn, waiting until a drive is
// free, and applying an attempt's outcome.

#include "model/AppModel.h"

#include "model/DriveOperations.h"
#include "ports/SystemPorts.h"
#include "ports/WriteCounters.h"
#include "service/WriteProgressMeter.h"
#include "service/WriteProgressWatch.h"
#include "text/L10n.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace vantrel {

// The counters as they were when the ejection began, read by the
// ejection's own worker just before it starts, so that a drive let go at once
// costs nothing more.
struct AppModel::WritingStart {
    std::mutex mutex;
    bool taken = false;
    std::shared_ptr<const WriteCounterReader> reader;  // none: the drive has no counters to follow
    std::optional<WriteSample> sample;
    Clock::Duration at{};

    void take(const WriteCounters& counters, const std::string& disk, const Clock& clock) {
        std::shared_ptr<const WriteCounterReader> opened = counters.open(disk);
        std::optional<WriteSample> first = opened ? opened->read() : std::nullopt;
        const Clock::Duration now = clock.now();
        std::lock_guard lock(mutex);
        reader = std::move(opened);
        sample = first;
        at = now;
        taken = true;
    }
};

void AppModel::eject(const Drive& drive) {
    if (busyID() || preview) return;
    cancelWait(drive.id());
    env.runtime.spawn(ejectOne(shared_from_this(), drive));
}

Async<void> AppModel::ejectOne(std::shared_ptr<AppModel> self, Drive drive) {
    if (auto entry = co_await performEjection(self, drive)) self->report(OperationOutcome::Kind::ejection, {*entry});
}

void AppModel::report(OperationOutcome::Kind kind, std::vector<OperationOutcome::Entry> entries) {
    if (onOutcome && !entries.empty()) onOutcome(OperationOutcome{kind, std::move(entries)});
}

Async<std::optional<OperationOutcome::Entry>> AppModel::performEjection(std::shared_ptr<AppModel> self, Drive drive) {
    // Another operation may have begun since the caller looked.
    if (self->busyID()) co_return std::nullopt;
    self->beginOperation(drive, L10n::text("ejection.inProgress"));

    const DriveOperations& operations = self->env.operations;
    std::optional<EjectionResult> result;
    std::string failure;
    auto start = std::make_shared<WritingStart>();
    self->writingTask =
        self->env.runtime.spawn(followWriting(self->weak_from_this(), self->env.runtime, drive, start));
    try {
        const WriteCounters& counters = self->env.ports.writeCounters;
        const Clock& clock = self->env.runtime.clock;
        auto eject = [&operations, &counters, &clock, drive, start] {
            start->take(counters, drive.bsdName, clock);
            return operations.eject(drive);
        };
        result = co_await self->env.runtime.work(WorkPriority::userInitiated, std::move(eject));
    } catch (...) {
        failure = describe(std::current_exception());
    }
    // Only now has the drive been let go: until here it was being written.
    self->endWriting(drive);
    OperationOutcome::Entry outcome{drive.id(), drive.name, false, failure};
    if (result) {
        outcome = self->receive(*result, drive);
    } else {
        self->error = failure;
        self->refresh();
    }
    self->endOperation();
    co_return outcome;
}

// After the first second of an ejection, the drive's counters are read once a
// second on a worker until the ejection returns; a progress is published
// once the drive has written something since the ejection began.
Async<void> AppModel::followWriting(std::weak_ptr<AppModel> weak, Runtime runtime, Drive drive,
                                    std::shared_ptr<WritingStart> start) {
    const TaskHandle task = co_await thisTask();
    std::optional<WriteProgressMeter> meter;
    std::shared_ptr<const WriteCounterReader> reader;
    for (;;) {
        if (!co_await runtime.sleep(progressInterval) || task.isCancelled()) co_return;
        if (!meter) {
            std::lock_guard lock(start->mutex);
            if (!start->taken) continue;
            if (!start->reader || !start->sample) co_return;
            reader = start->reader;
            meter.emplace(drive.bsdName);
            meter->add(start->at, *start->sample);
        }
        std::optional<WriteSample> sample;
        try {
            auto read = [reader] { return reader->read(); };
            sample = co_await runtime.work(WorkPriority::utility, std::move(read));
        } catch (...) {
        }
        if (task.isCancelled()) co_return;
        auto self = weak.lock();
        if (!self || self->busyID() != drive.id()) co_return;
        if (!sample) continue;
        const WriteProgress progress = meter->add(runtime.clock.now(), *sample);
        if (!worthShowing(progress)) continue;
        self->writeProgress.update([&](auto& map) { map[drive.id()] = progress; });
        if (!self->toldWriting) {
            self->toldWriting = true;
            if (self->onWriting) self->onWriting(drive, true);
        }
    }
}

void AppModel::endWriting(const Drive& drive) {
    if (writingTask) writingTask->cancel();
    writingTask.reset();
    if (writeProgress().count(drive.id())) writeProgress.update([&](auto& map) { map.erase(drive.id()); });
    if (std::exchange(toldWriting, false) && onWriting) onWriting(drive, false);
}

OperationOutcome::Entry AppModel::receive(const EjectionResult& result, const Drive& drive) {
    const std::string id = drive.id();
    if (std::holds_alternative<Ejected>(result)) {
        cancelWait(id);
        diagnoses.update([&](auto& map) { map.erase(id); });
        accessSummaries.update([&](auto& map) { map.erase(id); });
        accessErrors.update([&](auto& ids) { ids.erase(id); });
        visibleDiagnoses.update([&](auto& ids) { ids.erase(id); });
        expanded.update([&](auto& ids) { ids.erase(id); });
        drives.update([&](auto& list) { std::erase_if(list, [&](const Drive& d) { return d.id() == id; }); });
        success = L10n::text("ejection.safeToRemove", {drive.name});
        if (successTask) successTask->cancel();
        successTask = env.runtime.spawn(successTimer(weak_from_this(), env.runtime, successLifetime));
        return {id, drive.name, true, *success()};
    }

    const Blocked& blocked = std::get<Blocked>(result);
    const Drive& after = blocked.drive;
    const std::string afterID = after.id();
    if (afterID != id) {
        // Part of the drive went during the attempt: its state under the old id goes with it.
        cancelWait(id);
        diagnoses.update([&](auto& map) { map.erase(id); });
        visibleDiagnoses.update([&](auto& ids) { ids.erase(id); });
        expanded.update([&](auto& ids) { ids.erase(id); });
        auto listed = std::find_if(drives().begin(), drives().end(),
                                   [&](const Drive& d) { return d.bsdName == after.bsdName; });
        if (listed != drives().end()) {
            const auto position = listed - drives().begin();
            drives.update([&](auto& list) { list[position] = after; });
        }
    }
    storeDiagnosis(afterID, blocked.diagnosis);
    visibleDiagnoses.update([&](auto& ids) { ids.insert(afterID); });
    const auto blocker = blocked.diagnosis.blockerName();
    return {afterID, after.name, false,
            blocker ? L10n::text("diagnosis.blockedBy", {*blocker}) : L10n::text("diagnosis.unknownBlocker")};
}

Async<void> AppModel::successTimer(std::weak_ptr<AppModel> weak, Runtime runtime, Clock::Duration lifetime) {
    if (!co_await runtime.sleep(lifetime)) co_return;
    auto self = weak.lock();
    if (!self) co_return;
    if (self->keepsSuccess && self->keepsSuccess()) {
        self->successTask.reset();
        co_return;
    }
    self->dismissSuccess();
}

void AppModel::ejectAll() {
    if (busyID() || drives().empty() || preview) return;
    std::vector<Drive> sequence = drives();
    for (const auto& drive : sequence) cancelWait(drive.id());
    env.runtime.spawn(ejectInTurn(shared_from_this(), std::move(sequence)));
}

Async<void> AppModel::ejectInTurn(std::shared_ptr<AppModel> self, std::vector<Drive> sequence) {
    // A refusal or a failure does not stop the others; a drive no longer listed is skipped.
    // Each attempt clears the banners, so the failures are gathered and told
    // together at the end, each with its drive's name.
    std::vector<std::string> failures;
    std::vector<OperationOutcome::Entry> entries;
    for (const Drive& drive : sequence) {
        if (!self->listed(drive.id()) || self->busyID()) continue;
        if (auto entry = co_await performEjection(self, drive)) entries.push_back(std::move(*entry));
        if (self->error()) failures.push_back(L10n::text("ejection.failedDrive", {drive.name, *self->error()}));
    }
    self->report(OperationOutcome::Kind::ejectAll, std::move(entries));
    if (failures.empty()) co_return;
    std::string told;
    for (const std::string& failure : failures) told += (told.empty() ? "" : "\n") + failure;
    self->error = told;
}

void AppModel::waitForEjection(const Drive& drive, std::optional<Clock::Duration> limit) {
    if (preview) return;
    const std::string id = drive.id();
    if (waiting().count(id)) {
        cancelWait(id);
        return;
    }
    waiting.update([&](auto& ids) { ids.insert(id); });
    waitTasks[id] = env.runtime.spawn(waitLoop(weak_from_this(), env.runtime, drive, limit));
}

Async<void> AppModel::waitLoop(std::weak_ptr<AppModel> weak, Runtime runtime, Drive drive,
                               std::optional<Clock::Duration> limit) {
    const TaskHandle task = co_await thisTask();
    const std::string id = drive.id();
    std::optional<Clock::Duration> deadline;
    if (limit) deadline = runtime.clock.now() + std::max(*limit, Clock::Duration::zero());
    Clock::Duration delay = waitInterval;
    bool last = false;  // the attempt on the limit is due
    while (!task.isCancelled()) {
        // The last attempt falls on the limit itself, never after it.
        if (deadline && !last) {
            const Clock::Duration left = std::max(*deadline - runtime.clock.now(), Clock::Duration::zero());
            last = left <= delay;
            if (last) delay = left;
        }
        if (!co_await runtime.sleep(delay)) co_return;
        delay = waitInterval;
        auto self = weak.lock();
        if (!self || !self->waiting().count(id)) co_return;
        if (self->busyID()) {
            // Tried again at the next turn; on the limit, as soon as the other operation ends.
            if (last) delay = busyPollInterval;
            continue;
        }
        if (!self->listed(id)) {
            self->cancelWait(id);
            co_return;
        }
        // Only the ejection that ends the wait is told; the refusals before it are not news.
        const auto entry = co_await performEjection(self, drive);
        if (entry && entry->ejected) {
            self->report(OperationOutcome::Kind::waitedEjection, {*entry});
        } else if (last && entry) {
            self->cancelWait(id);
            self->report(OperationOutcome::Kind::waitedEjection, {*entry});
            co_return;
        } else if (last) {
            delay = busyPollInterval;  // another operation began first
        }
    }
}

}  // namespace vantrel
