// Keeping the open-file counts current while the panel is open: one drive
// after another, a pass every five seconds, never while the list is being
// refreshed or an operation runs.

#include "model/AppModel.h"

namespace vantrel {

void AppModel::startAccessMonitoring() {
    if (preview) return;
    monitoring = true;
    // A loop that was cancelled but has not ended yet starts a fresh one when it ends.
    if (monitorTask) return;
    monitorTask = env.runtime.spawn(monitorLoop(weak_from_this(), env.runtime));
}

void AppModel::stopAccessMonitoring() {
    // The sample counts are part of the preview and stay when the panel closes.
    if (preview) return;
    monitoring = false;
    ++generation;
    if (monitorTask) monitorTask->cancel();
    accessSummaries = {};
    accessErrors = {};
}

Async<void> AppModel::monitorLoop(std::weak_ptr<AppModel> weak, Runtime runtime) {
    const TaskHandle task = co_await thisTask();
    for (;;) {
        auto self = weak.lock();
        if (task.isCancelled() || !self || !self->monitoring) break;
        const bool idle = !self->refreshing() && !self->busyID();
        if (idle) co_await updateAccessCounts(self);
        self.reset();  // between passes the loop does not keep the model alive
        if (!co_await runtime.sleep(idle ? passInterval : busyPollInterval)) break;
    }
    if (auto self = weak.lock()) {
        self->monitorTask.reset();
        if (self->monitoring) self->startAccessMonitoring();
    }
}

Async<void> AppModel::updateAccessCounts(std::shared_ptr<AppModel> self) {
    if (!self->monitoring || self->busyID() || self->refreshing()) co_return;
    const std::int64_t startGeneration = self->generation;
    const std::int64_t startVersion = self->version;
    const std::vector<Drive> sequence = self->drives();
    const AccessScan scan = self->accessScan;
    const AccessScanAll scanAll = self->accessScanAll;
    const TaskHandle task = co_await thisTask();

    auto stillCurrent = [&] {
        return self->monitoring && self->generation == startGeneration && self->version == startVersion;
    };
    // One drive's outcome; false ends the pass.
    auto apply = [&](const Drive& drive, const std::optional<Diagnosis>& found) {
        const std::string id = drive.id();
        if (!stillCurrent()) return false;
        if (found) {
            if (self->busyID() || !self->listed(id)) return false;
            self->accessSummaries.update([&](auto& map) { map[id] = AccessSummary::of(*found); });
            self->accessErrors.update([&](auto& ids) { ids.erase(id); });
            // The diagnosis of a refused ejection is never replaced by a scan,
            // nor a list the user authenticated for while it is shown: a
            // plain scan sees less than it did. Any other list, root's own
            // complete one included, follows every pass.
            auto shown = self->diagnoses().find(id);
            const bool kept = shown != self->diagnoses().end() &&
                              (shown->second.failure ||
                               (shown->second.administrator && self->visibleDiagnoses().count(id) > 0));
            if (!kept) self->diagnoses.update([&](auto& map) { map[id] = *found; });
        } else {
            if (!self->listed(id)) return false;
            self->accessSummaries.update([&](auto& map) { map.erase(id); });
            self->accessErrors.update([&](auto& ids) { ids.insert(id); });
        }
        return true;
    };

    if (scanAll) {
        // The application's own scan: every drive in one look at every
        // process, then each outcome applied in order, as one by one.
        if (!self->monitoring || task.isCancelled() || self->busyID() || sequence.empty()) co_return;
        std::vector<std::optional<Diagnosis>> found;
        try {
            found = co_await scanAll(sequence);
        } catch (...) {
        }
        found.resize(sequence.size());
        for (size_t i = 0; i < sequence.size(); ++i)
            if (!apply(sequence[i], found[i])) co_return;
        co_return;
    }

    for (const Drive& drive : sequence) {
        if (!self->monitoring || task.isCancelled() || self->busyID()) co_return;
        std::optional<Diagnosis> found;
        try {
            found = co_await scan(drive);
        } catch (...) {
        }
        if (!apply(drive, found)) co_return;
    }
}

}  // namespace vantrel
