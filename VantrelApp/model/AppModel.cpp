// The model's state, its construction, the drive-list refresh and the
// values derived from the state.

#include "model/AppModel.h"

#include "model/DriveOperations.h"
#include "ports/Screen.h"

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

// The application's scan: a diagnosis as the user, on a worker at utility priority.
Async<Diagnosis> examineAsUser(Runtime runtime, const DriveOperations* operations, Drive drive) {
    // The drive is captured by copy and the operations by pointer, so the closure the worker runs
    // needs nothing from this coroutine's caller.
    auto examine = [operations, drive] { return operations->diagnose(drive, std::nullopt, false); };
    co_return co_await runtime.work(WorkPriority::utility, std::move(examine));
}

// Every drive of a monitoring pass in one call: one look at every process.
Async<std::vector<std::optional<Diagnosis>>> examineAllAsUser(Runtime runtime, const DriveOperations* operations,
                                                              std::vector<Drive> drives) {
    auto examine = [operations, drives] { return operations->diagnoseAll(drives); };
    co_return co_await runtime.work(WorkPriority::utility, std::move(examine));
}

// Comparing id sets lets a refresh tell whether drives appeared or went, whatever order the list
// comes in.
std::set<std::string> idsOf(const std::vector<Drive>& drives) {
    std::set<std::string> ids;
    for (const auto& drive : drives) ids.insert(drive.id());
    return ids;
}

// std::set_intersection needs sorted ranges, which std::set gives.
std::set<std::string> intersection(const std::set<std::string>& ids, const std::set<std::string>& kept) {
    std::set<std::string> out;
    std::set_intersection(ids.begin(), ids.end(), kept.begin(), kept.end(), std::inserter(out, out.end()));
    return out;
}

}  // namespace

// Rethrows to recover the message; anything not derived from std::exception reads as "?".
std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "?";
    }
}

// The constructor is private, so std::make_shared cannot reach it. The model must be owned by a
// shared_ptr because refresh and the operations call shared_from_this.
std::shared_ptr<AppModel> AppModel::create(ModelEnvironment environment, bool preview,
                                           Clock::Duration successLifetime, AccessScan accessScan) {
    return std::shared_ptr<AppModel>(new AppModel(environment, preview, successLifetime, std::move(accessScan)));
}

AppModel::AppModel(ModelEnvironment environment, bool preview, Clock::Duration successLifetime, AccessScan scan)
    : env(environment), preview(preview), successLifetime(successLifetime), accessScan(std::move(scan)) {
    // Only when no scan is supplied are both scanners built; with a supplied scan, accessScanAll
    // stays empty. The lambdas copy the runtime and point at env.operations, which the model only
    // refers to.
    if (!accessScan) {
        const Runtime runtime = env.runtime;
        const DriveOperations* operations = &env.operations;
        accessScan = [runtime, operations](const Drive& drive) { return examineAsUser(runtime, operations, drive); };
        accessScanAll = [runtime, operations](const std::vector<Drive>& drives) {
            return examineAllAsUser(runtime, operations, drives);
        };
    }
    if (preview) loadPreview();
}

// Preview never lists drives. While a listing or an operation runs, the request is only remembered
// in pendingRefresh, and runRefresh takes it up later. The current version is passed so that an
// operation begun meanwhile can be detected.
void AppModel::refresh() {
    if (preview) return;
    if (refreshing() || busyID()) {
        pendingRefresh = true;
        return;
    }
    refreshing = true;
    pendingRefresh = false;
    env.runtime.spawn(runRefresh(shared_from_this(), version));
}

Async<void> AppModel::runRefresh(std::shared_ptr<AppModel> self, std::int64_t startVersion) {
    const DriveOperations& operations = self->env.operations;
    std::optional<std::vector<Drive>> listed;
    std::string failure;
    try {
        auto list = [&operations] { return operations.list(); };
        listed = co_await self->env.runtime.work(WorkPriority::userInitiated, std::move(list));
    } catch (...) {
        // The failure text is kept but shown only if the result turns out not to be stale.
        failure = describe(std::current_exception());
    }

    // A listing that overlapped an operation may predate its changes: fetch again after it.
    const bool stale = self->version != startVersion || self->busyID();
    // A stale listing is thrown away whole, error included, and another is asked for.
    if (stale) {
        self->pendingRefresh = true;
    } else if (!listed) {
        self->error = failure;
    } else {
        const std::set<std::string> kept = idsOf(*listed);
        // For example, the same two drives in a new order keep the success banner, while a drive
        // that came or went dismisses it.
        if (idsOf(self->drives()) != kept) self->dismissSuccess();
        self->drives = std::move(*listed);
        // Every per-drive record is pruned to the ids just listed, so nothing refers to a drive
        // that is gone.
        self->diagnoses.update([&](auto& map) { std::erase_if(map, [&](auto& e) { return !kept.count(e.first); }); });
        self->accessSummaries.update(
            [&](auto& map) { std::erase_if(map, [&](auto& e) { return !kept.count(e.first); }); });
        self->accessErrors = intersection(self->accessErrors(), kept);
        self->visibleDiagnoses = intersection(self->visibleDiagnoses(), kept);
        self->expanded = intersection(self->expanded(), kept);
        // Iterates over a copy because cancelWait removes ids from waiting.
        for (const auto& id : std::set<std::string>(self->waiting()))
            if (!kept.count(id)) self->cancelWait(id);
        if (self->settingsDriveID() && !kept.count(*self->settingsDriveID())) self->settingsDriveID = std::nullopt;
    }

    // Cleared before the call below; otherwise refresh would see itself still running and only
    // defer again.
    self->refreshing = false;
    // While an operation runs, the refresh it asks for when it ends takes the request up.
    if (self->pendingRefresh && !self->busyID()) self->refresh();
}

void AppModel::dismissSuccess() {
    if (successTask) successTask->cancel();
    successTask.reset();
    success = std::nullopt;
}

void AppModel::beginOperation(const Drive& drive, const std::string& activityText) {
    // Raising the version makes any listing begun before this operation stale when it returns.
    ++version;
    busyID = drive.id();
    activity = activityText;
    error = std::nullopt;
    dismissSuccess();
    ++generation;
}

void AppModel::endOperation() {
    // The refresh here also serves any request deferred while the operation ran.
    busyID = std::nullopt;
    refresh();
}

void AppModel::cancelWait(const std::string& driveID) {
    auto it = waitTasks.find(driveID);
    if (it != waitTasks.end()) {
        TaskHandle task = it->second;
        // The entry leaves waitTasks before its task is cancelled; the id is removed from waiting
        // even when no task was found.
        waitTasks.erase(it);
        task.cancel();
    }
    waiting.update([&](auto& ids) { ids.erase(driveID); });
}

void AppModel::storeDiagnosis(const std::string& driveID, const Diagnosis& diagnosis) {
    // Stored together, so a summary is always derived from the diagnosis kept beside it.
    diagnoses.update([&](auto& map) { map[driveID] = diagnosis; });
    accessSummaries.update([&](auto& map) { map[driveID] = AccessSummary::of(diagnosis); });
}

const Drive* AppModel::listed(const std::string& driveID) const {
    // The pointer is into drives() and is only good until the list is replaced or updated.
    for (const auto& drive : drives())
        if (drive.id() == driveID) return &drive;
    return nullptr;
}

std::optional<Drive> AppModel::settingsDrive() const {
    if (!settingsDriveID()) return std::nullopt;
    if (const Drive* drive = listed(*settingsDriveID())) return *drive;
    return std::nullopt;
}

// Refused while any operation runs. A failed scan allows ejection; a drive with no summary yet
// does not; otherwise only zero writers allow it.
bool AppModel::canEject(const Drive& drive) const {
    if (busyID()) return false;
    const std::string id = drive.id();
    // A drive whose open files could not be examined is not held back.
    if (accessErrors().count(id)) return true;
    auto it = accessSummaries().find(id);
    return it != accessSummaries().end() && it->second.writingCount == 0;
}

int AppModel::cardHeight(const Drive& drive) const {
    // For example, two volumes give 2 × (44 + 28) = 144 rows, so 100 beyond the first; a single
    // volume without low storage adds nothing.
    const int extra = drive.volumes.size() > 1 ? 28 : 0;
    int rows = 0;
    for (const auto& volume : drive.volumes) {
        rows += 44 + extra;
        auto storage = volume.storage();
        if (storage && storage->isLow()) rows += 16;
    }
    const int beyondFirstRow = std::max(rows - 44, 0);

    const std::string id = drive.id();
    int card = 180;
    auto shown = diagnoses().find(id);
    if (visibleDiagnoses().count(id) && shown != diagnoses().end()) {
        const Diagnosis& diagnosis = shown->second;
        const int count = static_cast<int>(diagnosis.files.size());
        // For example, 20 files: 15 × 67 = 1005, plus 25 for the overflow line, plus 65 if
        // incomplete, giving 1095. An empty list costs 30.
        const int files = (count == 0 ? 30 : std::min(count, 15) * 67) + (count > 15 ? 25 : 0) +
                          (diagnosis.complete ? 0 : 65);
        // A failed diagnosis shows its file list only when the card is expanded.
        if (!diagnosis.failure)
            card = 205 + files;
        else
            card = 450 + (expanded().count(id) ? files + 20 : 0);
    }
    // The writing's headline, bar and figures under the activity line.
    if (writeProgress().count(id)) card += 44;
    return card + beyondFirstRow;
}

// Preferences and settings pages have fixed heights. Otherwise the cards, footer and banners are
// summed and clamped: on an 800-point screen the cap is min(590, 580) = 580, so the panel is at
// most 750.
double AppModel::panelHeight() const {
    if (showPreferences()) return 452;
    if (settingsDrive()) return 500;
    long content = 0;
    for (const auto& drive : drives()) content += cardHeight(drive);

    const std::optional<double> visible = env.screen.visibleHeight();
    // When the screen's visible height is unknown, 800 is assumed.
    const long screen = visible ? static_cast<long>(std::trunc(*visible)) : 800;
    // A very short screen still leaves at least 240 for content.
    const long maxContent = std::max(screen - 210, 240L);
    const long minContent = drives().empty() ? 240 : 120;
    if (!drives().empty()) content += 85;
    if (success()) content += 75;
    if (error()) content += 80;
    long height = std::max(content, minContent);
    height = std::min(height, maxContent);
    height = std::min(height, 580L);
    return static_cast<double>(height + 170);
}

}  // namespace vantrel
