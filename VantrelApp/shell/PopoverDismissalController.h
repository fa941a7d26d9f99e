#pragma once
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>

class QEvent;
class QWindow;

namespace vantrel::shell {

class PanelWindow;

// Closes the open panel when the user clicks anywhere outside it, presses
// Escape, or turns to another application; never for clicks in the panel,
// on the tray icon (its own action toggles the panel), in the application's
// modal window or in a dialog opened on the panel.
//
// Clicks in this application are seen by an event filter on the application
// object. Clicks in other applications cannot be seen at all on X11 or
// Wayland without a grab, which would take the very click away from where it
// was aimed; they make the panel lose the keyboard focus, so a focus that
// leaves the panel stands for them, as does the application going inactive.
//
// A dialog on the panel that closes (a confirmation answered) also takes the
// focus away: until the window manager hands it back, the application has
// none, and for how long depends on the window manager and the load. That
// loss is the dialog's own closing, not a click elsewhere: the panel asks
// for the focus again and stays open, and the rule applies again once the
// panel or one of its dialogs holds the focus.
// Main thread only.
class PopoverDismissalController : public QObject {
    Q_OBJECT
public:
    // The tray icon's window, when the icon is a window of this application.
    using AnchorWindow = std::function<QWindow*()>;

    // The panel is only watched, never kept alive: once it is destroyed every
    // handler does nothing and delivers events unchanged.
    PopoverDismissalController(PanelWindow* panel, AnchorWindow anchorWindow, QObject* parent = nullptr);
    ~PopoverDismissalController() override;

    // Starts watching; stops first, so starting twice leaves one set of watchers.
    void start();
    // Removes exactly what `start` installed; safe when not started.
    void stop();
    bool isStarted() const { return filterInstalled_; }
    // What Escape closes before the panel (a sub-page): true when it closed something.
    void setEscapeAction(std::function<bool()> action) { escapeAction_ = std::move(action); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void close();
    // Whether `window` is one a click in may not close the panel: the panel,
    // the tray icon, the modal window, a dialog opened on the panel.
    bool keepsPanelOpen(QWindow* window) const;
    void focusWindowChanged(QWindow* window);
    // Decides for an event of this application; true when it must not be delivered.
    bool consumeLocalEvent(QObject* receiver, QEvent* event);

    QPointer<PanelWindow> panel_;
    AnchorWindow anchorWindow_;
    std::function<bool()> escapeAction_;
    // Whether the focus left a dialog of the panel that has closed since.
    bool dialogClosedWithFocus() const;
    // Waits for the focus to come back to the panel, and asks for it.
    void handBack();

    bool filterInstalled_ = false;
    // The dialog on the panel that last held the focus; watched so that its
    // closing is known even once it is destroyed.
    QPointer<QWindow> focusedDialog_;
    bool dialogHeldFocus_ = false;
    // Between a dialog's closing and the focus coming back to the panel.
    bool handingBack_ = false;
    QMetaObject::Connection focusConnection_;
    QMetaObject::Connection stateConnection_;
};

}  // namespace vantrel::shell
