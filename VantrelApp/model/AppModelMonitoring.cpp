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
    const TaskHandle task = co_await thisTask();

    auto stillCurrent = [&] {
        return self->monitoring && self->generation == startGeneration && self->version == startVersion;
    };

    for (const Drive& drive : sequence) {
        if (!self->monitoring || task.isCancelled() || self->busyID()) co_return;
        std::optional<Diagnosis> found;
        try {
            found = co_await scan(drive);
        } catch (...) {
        }
        const std::string id = drive.id();
        if (!stillCurrent()) co_return;
        if (found) {
            if (self->busyID() || !self->listed(id)) co_return;
            self->accessSummaries.update([&](auto& map) { map[id] = AccessSummary::of(*found); });
            self->accessErrors.update([&](auto& ids) { ids.erase(id); });
            // The diagnosis of a refused ejection is never replaced by a scan.
            auto shown = self->diagnoses().find(id);
            if (shown == self->diagnoses().end() || !shown->second.failure)
                self->diagnoses.update([&](auto& map) { map[id] = *found; });
        } else {
            if (!self->listed(id)) co_return;
            self->accessSummaries.update([&](auto& map) { map.erase(id); });
            self->accessErrors.update([&](auto& ids) { ids.insert(id); });
        }
    }
}

}  // namespace vantrel
