#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>

namespace vantrel::shell {

// The frameless window that holds the panel under the tray icon. It is a
// tool window rather than a popup: a popup grabs the pointer, and the click
// that should close it (and still reach where it was aimed) would go to the
// popup instead. Closing on Escape or on clicks elsewhere is the dismissal
// controller's work, not this window's.
class PanelWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 440;

    explicit PanelWindow(QWidget* parent = nullptr);
    ~PanelWindow() override;

    // The widget shown in the panel; the window owns it. A previous content
    // widget is deleted.
    void setContentWidget(QWidget* content);
    QWidget* contentWidget() const { return content_; }

    // Called after the window was closed by `performClose`, once per opening.
    void setClosedCallback(std::function<void()> callback) { closed_ = std::move(callback); }

    // Opens the panel under (or, for a tray at the bottom of the screen, above)
    // the tray icon at `trayIconGeometry` in global coordinates; an empty or
    // invalid rectangle (no tray geometry) places it at the pointer. Asks for
    // keyboard focus. Opening an open panel places it again.
    void show(const QRect& trayIconGeometry);
    // Hides the panel and then calls the closed callback; nothing when it is
    // not open.
    void performClose();
    bool isShown() const { return shown_; }

    // The content size; the width always stays `width`, the height at most
    // `fittedHeight`. An open panel is placed again for its anchor, so one
    // opened above the tray keeps its bottom edge there.
    void setContentSize(QSize size);
    // The height the panel gets for `height` when it opens, or while it is
    // open, for the tray icon at `trayIconGeometry` (or at the pointer, as
    // `show` does): never more than that screen's available height, and,
    // where the window system places it, never more while it is open than
    // the height it was placed with, so its footer is always on screen.
    int fittedHeight(int height, const QRect& trayIconGeometry) const;

    // Whether the window system decides where the panel goes, not the
    // panel: on Wayland a client cannot place its windows (a compositor
    // such as sway centres it), so the panel cannot know how much room lies
    // below its top edge. It knows only that the height it was placed with
    // fits, so while it is open it never grows past that: what does not fit
    // scrolls. It is placed again, at its new height, when it opens again.
    // By default, whether the platform is Wayland.
    void setPlacedByWindowSystem(bool placed) { placedByWindowSystem_ = placed; }
    bool placedByWindowSystem() const { return placedByWindowSystem_; }

    // Where a panel of `size` goes: its top edge just under `trayIcon`, centred
    // on it horizontally; above the icon when the icon is in the lower half of
    // `available` (a bottom panel). Without an icon (empty or invalid
    // rectangle), the pointer stands for it. Always clamped inside `available`
    // (its top-left corner where the panel is larger); no clamping without an
    // available area.
    static QRect placement(const QRect& trayIcon, QPoint pointer, const QRect& available, QSize size);

protected:
    // Closed by the window manager (Alt+F4 and the like): the same as closing
    // it ourselves, so the closed callback runs.
    void closeEvent(QCloseEvent* event) override;

private:
    void place();
    // The available area of the screen that holds `trayIcon`, or the pointer without one.
    static QRect availableArea(const QRect& trayIcon, QPoint pointer);
    int capped(int height, const QRect& available) const;

    QWidget* content_ = nullptr;
    std::function<void()> closed_;
    bool shown_ = false;
    QRect anchor_;
    QPoint pointer_;
    bool placedByWindowSystem_;
    int placedHeight_ = 0;
};

}  // namespace vantrel::shell
