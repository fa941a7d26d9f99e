#include "shell/AppDelegate.h"

#include "model/SnapshotScenes.h"
#include "platform/linux/AppearancePortal.h"
#include "platform/linux/DesktopNotifications.h"
#include "platform/linux/X11Desktop.h"
#include "shell/OutcomeNotice.h"
#include "shell/TrayIcon.h"
#include "platform/linux/InstanceListener.h"
#include "platform/linux/MountTableWatcher.h"
#include "platform/linux/OutputFiles.h"
#include "shell/PanelWindow.h"
#include "shell/PopoverDismissalController.h"
#include "platform/linux/UdevMonitor.h"
#include "shell/UiCheckReport.h"
#include "text/L10n.h"
#include "views/AccessibleValue.h"
#include "views/Symbols.h"
#include "views/VantrelView.h"
#include "views/ViewStyle.h"

#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <filesystem>
#include <cstdlib>

namespace vantrel::shell {
namespace {

constexpr int panelWidth = 440;
constexpr auto successLifetime = std::chrono::seconds(5);
constexpr auto refreshInterval = std::chrono::seconds(30);
constexpr auto openDelay = std::chrono::milliseconds(600);
constexpr auto uiCheckDelay = std::chrono::milliseconds(2000);
constexpr auto snapshotDelay = std::chrono::milliseconds(1000);
// A toggle this soon after the dismissal closed the panel is the same click.
constexpr auto sameClick = std::chrono::milliseconds(400);

const char* const applicationIdentifier = "local.vantrel.utility";

// Whether the desktop looks dark when its settings portal does not say:
// its palette says so, or a GTK theme named with its dark variant, which
// Qt's own palette does not follow.
bool darkFallback() {
    const QByteArray gtkTheme = qgetenv("GTK_THEME");
    return views::isDark(QGuiApplication::palette()) || gtkTheme.endsWith(":dark");
}

// The foreground an XEmbed tray publishes for its icons, where it does.
std::optional<QColor> publishedTrayColour() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
    const auto desktop = x11::Desktop::open();
    const auto colour = desktop ? desktop->trayForeground() : std::nullopt;
    if (!colour) return std::nullopt;
    return QColor::fromRgba64((*colour)[0], (*colour)[1], (*colour)[2]);
}

// Calls back when the desktop's palette or icon theme changes.
class ThemeWatcher final : public QObject {
public:
    explicit ThemeWatcher(std::function<void()> changed) : changed(std::move(changed)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange))
            changed();
        return false;
    }

private:
    std::function<void()> changed;
};

// The tray icon's own window where the tray embeds one of ours (XEmbed):
// a click there is the icon's to handle, not a click outside the panel.
QWindow* trayIconWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0) return widget->windowHandle();
    return nullptr;
}

}  // namespace

AppDelegate::AppDelegate(std::optional<std::string> snapshot, bool preview, bool uiCheck, bool lightSnapshot,
                         const std::string& snapshotScene, ModelEnvironment environment)
    : popover(std::make_unique<PanelWindow>()),
      model(AppModel::create(environment, preview || snapshot.has_value(), successLifetime)),
      snapshot(std::move(snapshot)),
      uiCheck(uiCheck),
      lightSnapshot(lightSnapshot) {
    terminate = [](int status) { QCoreApplication::exit(status); };
    claimChannel = []() -> std::unique_ptr<instance::Server> {
        const auto folder = instance::channelFolder();
        return folder ? instance::Server::claim(*folder) : nullptr;
    };
    sessionBus = [] { return QDBusConnection::sessionBus(); };
    if (this->snapshot) SnapshotScenes::apply(*model, snapshotScene);
}

AppDelegate::~AppDelegate() {
    if (changeObserver) model->unobserve(*changeObserver);
    model->onOutcome = nullptr;
    model->onWriting = nullptr;
    // The views refer to the model: they go first.
    snapshotWindow.reset();
    popover.reset();
}

void AppDelegate::applicationDidFinishLaunching() {
    if (snapshot) {
        renderSnapshot(*snapshot);
        return;
    }
    // The desktop's appearance, followed while the program runs.
    const QDBusConnection bus = sessionBus();
    appearance = std::make_unique<AppearancePortal>(bus, [this] { appearanceChanged(); });
    themeWatcher = std::make_unique<ThemeWatcher>([this] { updateTrayIcon(); });

    // The tray icon.
    item = std::make_unique<QSystemTrayIcon>();
    updateTrayIcon();
    item->setToolTip(views::text("app.menuBarHint", {L10n::appName()}));
    connect(item.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick) togglePopover();
    });
    item->show();

    // The panel.
    popover->setContentWidget(panelContent());
    popover->setClosedCallback([this] { popoverDidClose(); });
    resizePopover();

    // Its size follows the model, once the change is made.
    changeObserver = model->observe([this] { resizeCall.request(); });

    // Drives and mounts coming and going.
    volumeObservers.push_back(std::make_unique<MountTableWatcher>([this] { refreshFromTrigger(); }));
    volumeObservers.push_back(std::make_unique<UdevMonitor>([this] { refreshFromTrigger(); }));

    timer = std::make_unique<QTimer>();
    timer->setInterval(refreshInterval);
    connect(timer.get(), &QTimer::timeout, this, [this] { refreshFromTrigger(); });
    timer->start();

    model->refresh();

    QTimer::singleShot(openDelay, this, [this] { showPopover(); });

    // What ends while the panel is closed is told by the desktop's notifications.
    notifications = std::make_unique<DesktopNotifications>(
        bus, QString::fromStdString(L10n::appName()), desktopIconReference(QStringLiteral("vantrel")),
        [this](const std::string& driveID) { showDrive(driveID); });
    model->onOutcome = [this](const OperationOutcome& outcome) { outcomeArrived(outcome); };
    model->onWriting = [this](const Drive& drive, bool writing) { writingChanged(drive, writing); };
    // A screen reader's user reaches the banner in their own time.
    model->keepsSuccess = [] { return QAccessible::isActive() && views::readersListening(); };

    // A second copy of the program asks this one to open its panel.
    reopenObserver = std::make_unique<InstanceListener>(claimChannel(), [this] { showPopover(); });

    if (uiCheck) QTimer::singleShot(uiCheckDelay, this, [this] { runUiCheck(); });
}

QWidget* AppDelegate::panelContent() {
    auto* root = new views::VantrelView(*model);
    popover->setWindowTitle(QString::fromStdString(L10n::appName()));
    root->setQuitAction([this] { terminate(0); });
    view = root;
    return root;
}

bool AppDelegate::darkAppearance() const {
    if (appearance && appearance->dark()) return *appearance->dark();
    return darkFallback();
}

const QWidget* AppDelegate::panelWindow() const { return popover.get(); }

void AppDelegate::updateTrayIcon() {
    if (!item) return;
    item->setIcon(trayIcon(trayInk(darkAppearance(), publishedTrayColour()),
                           desktopIconReference(QStringLiteral("vantrel-symbolic"))));
}

void AppDelegate::appearanceChanged() {
    updateTrayIcon();
    if (!popover) return;
    popover->setPalette(views::appearancePalette(darkAppearance()));
    if (view) view->sync();
}

// While the panel is closed, a drive whose ejection waits for its data is
// told as still being written, until the outcome takes that notice's place.
void AppDelegate::writingChanged(const Drive& drive, bool writing) {
    if (terminated || !notifications) return;
    const std::string id = drive.id();
    if (writing) {
        if (popoverShown()) return;
        notifications->post(QString::fromStdString(drive.name),
                            QString::fromStdString(L10n::text("writing.doNotUnplug", {drive.name})), id, true);
        return;
    }
    // An attempt that ends with no outcome to tell (a wait refused again)
    // leaves no notice behind; an outcome, told in this same turn, has
    // taken its place already.
    QTimer::singleShot(0, this, [this, id] {
        if (notifications) notifications->withdraw(id);
    });
}

void AppDelegate::outcomeArrived(const OperationOutcome& outcome) {
    if (terminated) return;
    // The open panel shows it already, and a screen reader says it; a notice
    // of the drive being written goes.
    if (popoverShown()) {
        if (notifications)
            for (const auto& entry : outcome.entries) notifications->withdraw(entry.driveID);
        if (view) view->announce(spokenOutcome(outcome));
        return;
    }
    if (!notifications) return;
    if (const auto notice = noticeFor(outcome, L10n::appName()))
        notifications->post(notice->summary, notice->body, notice->driveID);
}

void AppDelegate::showDrive(const std::string& driveID) {
    if (terminated) return;
    if (model->showPreferences()) model->showPreferences = false;
    if (model->settingsDriveID()) model->settingsDriveID = std::nullopt;
    if (model->diagnoses().count(driveID) && !model->visibleDiagnoses().count(driveID))
        model->visibleDiagnoses.update([&](auto& ids) { ids.insert(driveID); });
    showPopover();
}

void AppDelegate::useRegularActivation() { popover->setWindowFlag(Qt::Tool, false); }

void AppDelegate::refreshFromTrigger() {
    QPointer<AppDelegate> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (self && !self->terminated) self->model->refresh();
    }, Qt::QueuedConnection);
}

void AppDelegate::resizePopover() {
    // The model's height is what the panel opens at; a screen too small for
    // it, or an open panel the window system placed, gets a panel of the
    // height that fits, whose page scrolls.
    const int height = popover->fittedHeight(qRound(model->panelHeight()), item ? item->geometry() : QRect());
    if (view) view->setHeightLimit(height);
    popover->setContentSize(QSize(panelWidth, height));
}

bool AppDelegate::popoverShown() const { return popover && popover->isShown(); }

bool AppDelegate::statusItemPresent() const { return item && QSystemTrayIcon::isSystemTrayAvailable(); }

void AppDelegate::togglePopover() {
    if (popover->isShown()) {
        popover->performClose();
        return;
    }
    if (lastClose && std::chrono::steady_clock::now() - *lastClose < sameClick) return;
    showPopover();
}

bool AppDelegate::applicationShouldHandleReopen() {
    showPopover();
    return true;
}

void AppDelegate::showPopover() {
    if (!item || terminated) return;
    model->refresh();
    resizePopover();
    popover->setPalette(views::appearancePalette(darkAppearance()));
    popover->show(item->geometry());
    // The keyboard starts on the first card's main action, not on the header or Quit.
    if (view) view->focusFirstControl();
    dismissal().start();
    model->startAccessMonitoring();
}

PopoverDismissalController& AppDelegate::dismissal() {
    if (!dismissalController) {
        dismissalController = std::make_unique<PopoverDismissalController>(popover.get(), trayIconWindow);
        // Escape closes a sub-page before it closes the panel.
        dismissalController->setEscapeAction([this] { return view && view->closeSubpage(); });
    }
    return *dismissalController;
}

void AppDelegate::popoverDidClose() {
    lastClose = std::chrono::steady_clock::now();
    dismissal().stop();
    model->stopAccessMonitoring();
    model->dismissSuccess();
}

void AppDelegate::applicationWillTerminate() {
    // Work still scheduled (the automatic opening, a queued refresh) finds this and does nothing.
    terminated = true;
    model->onOutcome = nullptr;
    model->onWriting = nullptr;
    model->stopAccessMonitoring();
    if (dismissalController) dismissalController->stop();
    if (timer) timer->stop();
    volumeObservers.clear();
    reopenObserver.reset();
}

void AppDelegate::renderSnapshot(const std::string& path) {
    auto window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    window->setPalette(views::appearancePalette(!lightSnapshot));
    window->setAutoFillBackground(true);
    window->setFixedSize(panelWidth, qRound(model->panelHeight()));
    auto* root = new views::VantrelView(*model, window.get());
    root->setGeometry(0, 0, panelWidth, qRound(model->panelHeight()));
    view = root;
    window->show();
    snapshotWindow = std::move(window);
    QTimer::singleShot(snapshotDelay, this, [this, path] {
        view->sync();
        const QPixmap image = snapshotWindow->grab();
        if (image.isNull()) std::_Exit(1);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG") || png.isEmpty()) std::_Exit(1);
        // Written aside and renamed over the path: a failure leaves no part
        // of a file, and a link or device put there is never written through.
        try {
            files::replace(std::filesystem::path(path), std::string_view(png.constData(), png.size()), 0644);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            std::fflush(stderr);
            std::_Exit(1);
        }
        terminate(0);
    });
}

void AppDelegate::runUiCheck() {
    ApplicationFacts facts;
    facts.bundleIdentifier = applicationIdentifier;
    facts.localizedName = L10n::appName();
    facts.version = QCoreApplication::applicationVersion().isEmpty() ? "none" : QCoreApplication::applicationVersion().toStdString();
    facts.popoverShown = popoverShown();
    facts.statusItemPresent = statusItemPresent();
    if (const auto report = uiCheckReport(*model, facts)) {
        std::fprintf(stdout, "%s\n", report->c_str());
        std::fflush(stdout);
    }
    terminate(0);
}

}  // namespace vantrel::shell
