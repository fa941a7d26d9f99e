// The drive settings page: the search-indexing state of the drive's volume,
// and whether the switch or one of the indexer's own settings decides it,
// read when the page opens; switched on request.

#include "model/AppModel.h"

#include "model/DriveOperations.h"
#include "ports/DefaultsStore.h"
#include "ports/Workspace.h"
#include "text/L10n.h"

namespace vantrel {

void AppModel::openSettings(const Drive& drive) {
    settingsDriveID = drive.id();
    spotlightStatus = std::nullopt;
    indexingControl = std::nullopt;
    if (preview) {
        spotlightStatus = SpotlightStatus::disabled;
        indexingControl = IndexingControl{};
        return;
    }
    env.runtime.spawn(readSpotlight(shared_from_this(), drive));
}

Async<void> AppModel::readSpotlight(std::shared_ptr<AppModel> self, Drive drive) {
    const DriveOperations& operations = self->env.operations;
    struct Reading {
        std::optional<SpotlightStatus> status;
        std::optional<IndexingControl> control;
    };
    Reading reading;
    if (!drive.volumes.empty()) {
        auto read = [&operations, volume = drive.primaryVolume()] {
            // A state that cannot be read is shown as unknown, not as an error.
            Reading out;
            try {
                out.status = operations.spotlightStatus(volume);
            } catch (...) {
            }
            try {
                out.control = operations.indexingControl(volume);
            } catch (...) {
            }
            return out;
        };
        reading = co_await self->env.runtime.work(WorkPriority::standard, std::move(read));
    }
    // The user may have left the page, or opened another drive's, meanwhile.
    if (self->settingsDriveID() != drive.id()) co_return;
    self->spotlightStatus = reading.status.value_or(SpotlightStatus::unavailable);
    // Not known, no switch: it could only be refused.
    self->indexingControl = reading.control.value_or(IndexingControl{IndexingDecider::settingsUnreadable, {}});
}

void AppModel::setSpotlight(const Drive& drive, bool disabled) {
    if (busyID() || preview) return;
    beginOperation(drive, L10n::text("spotlight.changing"));
    env.runtime.spawn(changeSpotlight(shared_from_this(), drive, disabled));
}

Async<void> AppModel::changeSpotlight(std::shared_ptr<AppModel> self, Drive drive, bool disabled) {
    const DriveOperations& operations = self->env.operations;
    std::optional<SpotlightStatus> status;
    std::string problem;
    try {
        // The preference is written with the change, on the worker: writing
        // the file waits for the disk.
        DefaultsStore& defaults = self->env.defaults;
        auto change = [&operations, &defaults, drive, disabled] {
            const SpotlightStatus confirmed = operations.setSpotlight(drive, disabled);
            // The record only remembers the choice and is read nowhere: a
            // preferences file that cannot be written (a full disk, a folder
            // gone) leaves the confirmed change what it is, a success.
            try {
                defaults.setFlag("spotlight." + drive.primaryVolume().uuid, disabled);
            } catch (...) {
            }
            return confirmed;
        };
        status = co_await self->env.runtime.work(WorkPriority::standard, std::move(change));
    } catch (...) {
        problem = describe(std::current_exception());
    }
    if (status) {
        self->spotlightStatus = *status;
    } else {
        self->error = problem;
    }
    self->endOperation();
}

void AppModel::openIndexerSettings() {
    if (preview || !indexingControl() || indexingControl()->settingsCommand.empty()) return;
    env.workspace.start(indexingControl()->settingsCommand);
}

std::string AppModel::spotlightText() const {
    if (!spotlightStatus()) return L10n::text("spotlight.checking");
    switch (*spotlightStatus()) {
        case SpotlightStatus::enabled: return L10n::text("spotlight.enabled");
        case SpotlightStatus::disabled: return L10n::text("spotlight.disabled");
        case SpotlightStatus::absent: return L10n::text("spotlight.none");
        case SpotlightStatus::unavailable: break;
    }
    return L10n::text("spotlight.unavailable");
}

}  // namespace vantrel
