#include "shell/PopoverDismissalController.h"

#include "shell/PanelWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QThread>
#include <QWidget>
#include <QWindow>

namespace vantrel::shell {
namespace {

bool onMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The window an event for `receiver` happens in: a press reaches the window
// first and then, as a new event, the widget under the pointer.
QWindow* windowOf(QObject* receiver) {
    if (receiver->isWindowType()) return static_cast<QWindow*>(receiver);
    if (receiver->isWidgetType()) return static_cast<QWidget*>(receiver)->window()->windowHandle();
    return nullptr;
}

}  // namespace

PopoverDismissalController::PopoverDismissalController(PanelWindow* panel, AnchorWindow anchorWindow, QObject* parent)
    : QObject(parent), panel_(panel), anchorWindow_(std::move(anchorWindow)) {}

PopoverDismissalController::~PopoverDismissalController() { stop(); }

void PopoverDismissalController::start() {
    stop();
    Q_ASSERT(onMainThread());
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        filterInstalled_ = true;
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Bound to this object: they end with it.
        focusConnection_ = connect(app, &QGuiApplication::focusWindowChanged, this,
                                   [this](QWindow* window) { focusWindowChanged(window); });
        stateConnection_ =
            connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                if (state != Qt::ApplicationInactive) return;
                if (handingBack_ || dialogClosedWithFocus())
                    handBack();
                else
                    close();
            });
    }
}

void PopoverDismissalController::stop() {
    // Safe also from inside the filter: Qt allows removing a filter while it runs.
    if (filterInstalled_) {
        if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
        filterInstalled_ = false;
    }
    QObject::disconnect(focusConnection_);
    QObject::disconnect(stateConnection_);
    focusConnection_ = {};
    stateConnection_ = {};
    focusedDialog_ = nullptr;
    dialogHeldFocus_ = false;
    handingBack_ = false;
}

void PopoverDismissalController::close() {
    Q_ASSERT(onMainThread());
    if (panel_ && panel_->isShown()) panel_->performClose();
}

bool PopoverDismissalController::keepsPanelOpen(QWindow* window) const {
    if (!window || !panel_) return false;
    QWindow* panelWindow = panel_->windowHandle();
    if (window == panelWindow) return true;
    if (anchorWindow_) {
        if (QWindow* anchor = anchorWindow_(); anchor && anchor == window) return true;
    }
    if (window == QGuiApplication::modalWindow()) return true;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->windowHandle() == window) return true;
    // A dialog or menu opened on a widget of the panel, or on one of those
    // (a menu in a message box): Qt makes its window transient for the one
    // of its parent widget.
    for (QWindow* owner = window->transientParent(); owner; owner = owner->transientParent()) {
        if (owner == panelWindow) return true;
    }
    return false;
}

void PopoverDismissalController::handBack() {
    // Asked once: a window manager that would give the focus to another
    // application gives it to the panel instead.
    if (!handingBack_ && panel_ && panel_->isShown()) panel_->activateWindow();
    handingBack_ = true;
}

bool PopoverDismissalController::dialogClosedWithFocus() const {
    // A destroyed dialog (closed and deleted) leaves the pointer empty.
    return dialogHeldFocus_ && (!focusedDialog_ || !focusedDialog_->isVisible());
}

void PopoverDismissalController::focusWindowChanged(QWindow* window) {
    if (keepsPanelOpen(window)) {
        handingBack_ = false;
        const bool dialog = panel_ && window != panel_->windowHandle();
        focusedDialog_ = dialog ? window : nullptr;
        dialogHeldFocus_ = dialog;
        return;
    }
    // The focus gone with a dialog of the panel that just closed: the window
    // manager has yet to hand it back.
    if (!window && (handingBack_ || dialogClosedWithFocus())) {
        handBack();
        return;
    }
    // No focus window: another application took the keyboard, most often by
    // a click there. A window of ours that is not the panel's: the same as a
    // click in it.
    close();
}

bool PopoverDismissalController::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
            return consumeLocalEvent(watched, event);
        default:
            return false;
    }
}

bool PopoverDismissalController::consumeLocalEvent(QObject* receiver, QEvent* event) {
    Q_ASSERT(onMainThread());
    if (!panel_ || !panel_->isShown()) return false;
    const bool escape = (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
                        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    // A dialog opened on the panel (a confirmation) takes its own Escape.
    if (escape) {
        QWindow* window = windowOf(receiver);
        if (window && window != panel_->windowHandle() && keepsPanelOpen(window)) return false;
    }
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Claimed so that no shortcut on Escape fires before the key press
            // that closes the panel arrives.
            if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
            event->accept();
            return true;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
            // The innermost thing open goes first: a sub-page, then the panel.
            if (!escapeAction_ || !escapeAction_()) close();
            return true;
        case QEvent::MouseButtonPress:
            // Never swallowed: a click that closes the panel still reaches its
            // window. The same press seen again on its way to a widget finds
            // the panel closed or is kept, as the first time.
            if (!keepsPanelOpen(windowOf(receiver))) close();
            return false;
        default:
            return false;
    }
}

}  // namespace vantrel::shell
