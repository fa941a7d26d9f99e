#pragma once
// The one observable object behind the panel: everything the panel shows,
// and the operations its views call. It lives on the main thread; blocking
// work goes to the workers and its outcome comes back to the main thread,
// where it is applied only if the state has not moved on meanwhile.

#include "records/Drive.h"
#include "model/AccessSummary.h"
#include "model/Observable.h"
#include "records/Diagnosis.h"
#include "records/EjectionResult.h"
#include "records/IndexingDecider.h"
#include "runtime/Task.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantrel {

class DefaultsStore;
class DriveOperations;
class Screen;
class Workspace;
struct SystemPorts;

// What the model works with.
struct ModelEnvironment {
    Runtime runtime;              // main thread, clock, workers
    const DriveOperations& operations;  // the core's blocking calls
    const SystemPorts& ports;     // quick reads: processes, file existence, preview services
    const Workspace& workspace;
    const Screen& screen;
    DefaultsStore& defaults;
};

// How an ejection, a wait-and-eject, an eject-all or a stopped program
// ended, drive by drive, for the user who is no longer looking at the panel.
struct OperationOutcome {
    enum class Kind { ejection, waitedEjection, ejectAll, stop };
    struct Entry {
        std::string driveID;
        std::string driveName;
        bool ejected = false;
        std::string message;  // localised: removable, what refused it, what failed, what is left
    };
    Kind kind = Kind::ejection;
    std::vector<Entry> entries;
};

class AppModel : public Observable, public std::enable_shared_from_this<AppModel> {
public:
    // How an access scan examines one drive; may fail.
    using AccessScan = std::function<Async<Diagnosis>(const Drive&)>;
    // How the application's own scan examines every drive of a pass at once;
    // nothing for a drive whose scan failed.
    using AccessScanAll = std::function<Async<std::vector<std::optional<Diagnosis>>>(const std::vector<Drive>&)>;

    static constexpr Clock::Duration passInterval = std::chrono::seconds(5);
    static constexpr Clock::Duration busyPollInterval = std::chrono::milliseconds(200);
    static constexpr Clock::Duration waitInterval = std::chrono::seconds(8);

    // With `preview`, the model shows sample data and does no real work.
    // Without `accessScan`, drives are examined as the user, at utility priority.
    static std::shared_ptr<AppModel> create(ModelEnvironment environment, bool preview, Clock::Duration successLifetime,
                                            AccessScan accessScan = {});
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // Published state (main thread only).
    Published<std::vector<Drive>> drives{*this};
    Published<std::map<std::string, Diagnosis>> diagnoses{*this};  // by drive id
    Published<std::set<std::string>> expanded{*this};              // cards with their file details unfolded
    Published<std::set<std::string>> visibleDiagnoses{*this};      // cards that show their diagnosis
    Published<bool> refreshing{*this, false};
    Published<std::optional<std::string>> busyID{*this};  // the drive an operation runs on; one at a time
    Published<std::string> activity{*this};               // what that operation does, localised
    Published<std::set<std::string>> waiting{*this};      // drives with a wait-and-eject loop
    Published<std::optional<std::string>> success{*this};
    Published<std::optional<std::string>> error{*this};
    Published<bool> showPreferences{*this, false};
    Published<std::optional<std::string>> settingsDriveID{*this};
    Published<std::optional<SpotlightStatus>> spotlightStatus{*this};
    // Whether the settings page offers the switch, or which setting decides;
    // nothing while it is being read.
    Published<std::optional<IndexingControl>> indexingControl{*this};
    Published<std::map<std::string, AccessSummary>> accessSummaries{*this};
    Published<std::set<std::string>> accessErrors{*this};  // drives whose last scan failed

    // Hears once how each ejection, wait-and-eject, eject-all and program stop
    // ended; a wait that is refused again and again is heard only when it ejects.
    std::function<void(const OperationOutcome&)> onOutcome;

    bool isPreview() const { return preview; }
    // The ports the model works with; the views reach the desktop through them too.
    const ModelEnvironment& environment() const { return env; }

    // The drive list.
    void refresh();
    void dismissSuccess();
    std::optional<Drive> settingsDrive() const;
    double panelHeight() const;
    bool canEject(const Drive& drive) const;

    // Ejection.
    void eject(const Drive& drive);
    void ejectAll();
    void waitForEjection(const Drive& drive);

    // Resolving what holds a drive.
    void diagnose(const Drive& drive, bool administrator);
    void relaunchQuickLook(const Drive& drive, const Diagnosis& diagnosis);
    void stopProcess(const OpenFile& file, const Drive& drive, bool force);
    void openTrash(const Drive& drive);
    void toggleDetails(const Drive& drive);
    void toggleDiagnosis(const Drive& drive);
    bool canShowProcess(const OpenFile& file) const;

    // Open-file counts while the panel is open.
    void startAccessMonitoring();
    void stopAccessMonitoring();

    // The settings page.
    void openSettings(const Drive& drive);
    void setSpotlight(const Drive& drive, bool disabled);
    std::string spotlightText() const;
    // Starts the desktop's search settings where the deciding setting is changed.
    void openIndexerSettings();

    // Internal state, readable for the shell and for tests.
    bool monitoringEnabled() const { return monitoring; }
    bool hasMonitorTask() const { return monitorTask.has_value(); }
    std::int64_t monitorGeneration() const { return generation; }
    std::int64_t catalogVersion() const { return version; }
    bool refreshPending() const { return pendingRefresh; }
    bool hasWaitTask(const std::string& driveID) const { return waitTasks.count(driveID) > 0; }
    bool hasSuccessTask() const { return successTask.has_value(); }

private:
    AppModel(ModelEnvironment environment, bool preview, Clock::Duration successLifetime, AccessScan accessScan);

    // Steps every operation shares.
    void beginOperation(const Drive& drive, const std::string& activityText);
    void endOperation();
    void cancelWait(const std::string& driveID);
    void storeDiagnosis(const std::string& driveID, const Diagnosis& diagnosis);

    // The tasks.
    static Async<void> runRefresh(std::shared_ptr<AppModel> self, std::int64_t startVersion);
    // How it ended; nothing when another operation kept it from starting.
    static Async<std::optional<OperationOutcome::Entry>> performEjection(std::shared_ptr<AppModel> self, Drive drive);
    static Async<void> ejectOne(std::shared_ptr<AppModel> self, Drive drive);
    void report(OperationOutcome::Kind kind, std::vector<OperationOutcome::Entry> entries);
    static Async<void> ejectInTurn(std::shared_ptr<AppModel> self, std::vector<Drive> sequence);
    static Async<void> waitLoop(std::weak_ptr<AppModel> weak, Runtime runtime, Drive drive);
    static Async<void> successTimer(std::weak_ptr<AppModel> weak, Runtime runtime, Clock::Duration lifetime);
    static Async<void> runDiagnosis(std::shared_ptr<AppModel> self, Drive drive,
                                    std::optional<EjectionFailure> failure, bool administrator);
    static Async<void> runQuickLookRelaunch(std::shared_ptr<AppModel> self, Drive drive, Diagnosis previous);
    static Async<void> runStop(std::shared_ptr<AppModel> self, OpenFile file, Drive drive, bool force);
    static Async<void> findTrash(std::shared_ptr<AppModel> self, Drive drive);
    static Async<void> monitorLoop(std::weak_ptr<AppModel> weak, Runtime runtime);
    static Async<void> updateAccessCounts(std::shared_ptr<AppModel> self);
    static Async<void> readSpotlight(std::shared_ptr<AppModel> self, Drive drive);
    static Async<void> changeSpotlight(std::shared_ptr<AppModel> self, Drive drive, bool disabled);

    // Applies the result; says how it ended.
    OperationOutcome::Entry receive(const EjectionResult& result, const Drive& drive);
    void loadPreview();
    int cardHeight(const Drive& drive) const;
    // The listed drive with this id; none when the list no longer has it.
    const Drive* listed(const std::string& driveID) const;

    ModelEnvironment env;
    const bool preview;
    const Clock::Duration successLifetime;
    AccessScan accessScan;
    AccessScanAll accessScanAll;  // set when no `accessScan` was given: then a pass is one scan

    bool monitoring = false;
    std::optional<TaskHandle> monitorTask;
    std::int64_t generation = 0;
    std::map<std::string, TaskHandle> waitTasks;
    std::int64_t version = 0;
    bool pendingRefresh = false;
    std::optional<TaskHandle> successTask;
};

// The text of a failure, as a person reads it.
std::string describe(const std::exception_ptr& failure);

}  // namespace vantrel
