#pragma once
// The running application: the tray icon, the panel under it, the one
// model, and the events that keep the drive list current. It also renders
// snapshots and writes the UI-check report.

#include "model/AppModel.h"
#include "support/CoalescedCall.h"
#include "platform/linux/InstanceChannel.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace vantrel {
class AppearancePortal;
class DesktopNotifications;
namespace views {
class VantrelView;
}
}  // namespace vantrel

namespace vantrel::shell {

class InstanceListener;
class PanelWindow;
class PopoverDismissalController;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    // The values the command line gives; `environment` outlives the delegate.
    AppDelegate(std::optional<std::string> snapshot, bool preview, bool uiCheck, bool lightSnapshot,
                const std::string& snapshotScene, ModelEnvironment environment);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    void togglePopover();
    // Opening the application again (from the desktop's launcher) opens the panel.
    bool applicationShouldHandleReopen();
    void popoverDidClose();
    void applicationWillTerminate();

    AppModel& appModel() { return *model; }
    // An ordinary application (--ui-preview): the panel is a window with a
    // taskbar entry rather than a tool window of the tray alone.
    void useRegularActivation();
    bool popoverShown() const;
    bool statusItemPresent() const;

    // How the application ends (normally: leaving the event loop).
    std::function<void(int status)> terminate;
    // The single-instance channel this copy serves, if it can; by default
    // claimed when the launch finishes.
    std::function<std::unique_ptr<instance::Server>()> claimChannel;
    // The session bus the desktop's appearance and notifications come through.
    std::function<QDBusConnection()> sessionBus;

    // Whether the panel and the tray icon are drawn dark: the desktop's
    // choice in its settings portal, otherwise its palette or GTK theme.
    bool darkAppearance() const;
    const QSystemTrayIcon* statusItem() const { return item.get(); }
    const QWidget* panelWindow() const;
    // Opens the panel on a drive (a click on a notification about it).
    void showDrive(const std::string& driveID);

private:
    void showPopover();
    void resizePopover();
    void renderSnapshot(const std::string& path);
    void runUiCheck();
    void refreshFromTrigger();
    PopoverDismissalController& dismissal();
    QWidget* panelContent();
    void updateTrayIcon();
    void appearanceChanged();
    void writingChanged(const Drive& drive, bool writing);
    void outcomeArrived(const OperationOutcome& outcome);

    std::unique_ptr<QSystemTrayIcon> item;
    std::unique_ptr<PanelWindow> popover;
    std::shared_ptr<AppModel> model;
    std::optional<std::string> snapshot;
    std::optional<int> changeObserver;
    std::vector<std::unique_ptr<QObject>> volumeObservers;
    std::unique_ptr<QTimer> timer;
    std::unique_ptr<QWidget> snapshotWindow;
    bool uiCheck;
    bool lightSnapshot;
    std::unique_ptr<InstanceListener> reopenObserver;
    std::unique_ptr<PopoverDismissalController> dismissalController;
    std::unique_ptr<AppearancePortal> appearance;
    std::unique_ptr<DesktopNotifications> notifications;
    std::unique_ptr<QObject> themeWatcher;

    QPointer<views::VantrelView> view;
    // The model notifies before each change: the panel is resized once they are made.
    CoalescedCall resizeCall{[this] { resizePopover(); }};
    // When the panel last closed: a click on the tray icon makes the panel
    // lose the focus, which closes it, and then arrives as a toggle that
    // must not open it again.
    std::optional<std::chrono::steady_clock::time_point> lastClose;
    bool terminated = false;
};

}  // namespace vantrel::shell
