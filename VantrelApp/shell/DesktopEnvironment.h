#pragma once
// What the running application's model works with on this desktop: the
// event loop as its main thread, the boot-time clock, worker threads, the
// core over this machine's ports, the file browser, the screen and the
// user's preferences. It outlives the model.

#include "model/AppModel.h"
#include "model/DriveOperations.h"
#include "platform/linux/BoottimeClock.h"
#include "platform/linux/DesktopWorkspace.h"
#include "platform/linux/QtMainExecutor.h"
#include "platform/linux/QtScreen.h"
#include "platform/linux/SettingsDefaults.h"
#include "platform/linux/WatchChannel.h"
#include "runtime/ThreadWorkers.h"

#include <memory>

class QObject;

namespace vantrel::shell {

class DesktopEnvironment {
public:
    // `mainContext` lives on the main thread while the model does. Off
    // screen (snapshots) there is no screen to fit the panel to.
    DesktopEnvironment(QObject* mainContext, bool offscreen);
    DesktopEnvironment(const DesktopEnvironment&) = delete;
    DesktopEnvironment& operator=(const DesktopEnvironment&) = delete;

    ModelEnvironment modelEnvironment();
    // No job reaches the event loop after this: it is going away.
    void close() { executor.close(); }
    // Until no blocking call runs on a worker any more, at most `limit`.
    bool waitForWorkers(std::chrono::milliseconds limit) { return workers.waitUntilIdle(limit); }

private:
    QtMainExecutor executor;
    BoottimeClock clock;
    ThreadWorkers workers;
    WatchAnnouncer announcer;  // the panel's ejections, told to `vantrel --watch`
    CoreDriveOperations operations;
    DesktopWorkspace workspace;
    QtScreen screen;
    std::unique_ptr<Screen> noScreen;
    SettingsDefaults defaults;
};

}  // namespace vantrel::shell
