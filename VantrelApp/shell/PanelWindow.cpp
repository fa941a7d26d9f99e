#include "shell/PanelWindow.h"

#include "text/L10n.h"
#include "views/AccessibleValue.h"
#include "views/ViewStyle.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace vantrel::shell {

PanelWindow::PanelWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      placedByWindowSystem_(QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    // Closing the panel is not the end of the application, which lives in the tray.
    setAttribute(Qt::WA_QuitOnClose, false);
    // A window with a title to a screen reader, not an anonymous filler.
    views::installAccessibility();
    views::setAccessibleRole(this, QAccessible::Window);
    const QString name = views::qt(L10n::appName());
    setWindowTitle(name);
    setAccessibleName(name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setFixedSize(width, height());
}

PanelWindow::~PanelWindow() = default;

void PanelWindow::setContentWidget(QWidget* content) {
    if (content == content_) return;
    delete content_;
    content_ = content;
    if (content_) layout()->addWidget(content_);
}

void PanelWindow::show(const QRect& trayIconGeometry) {
    anchor_ = trayIconGeometry;
    pointer_ = QCursor::pos();
    place();
    QWidget::show();
    raise();
    activateWindow();
    // Opening an open panel places nothing anew where the window system places it.
    if (!shown_) placedHeight_ = height();
    shown_ = true;
}

void PanelWindow::performClose() {
    if (!shown_) return;
    shown_ = false;
    hide();
    // A copy: the callback may replace itself.
    if (auto callback = closed_) callback();
}

void PanelWindow::setContentSize(QSize size) {
    const QRect available = availableArea(anchor_, shown_ ? pointer_ : QCursor::pos());
    setFixedSize(width, capped(size.height(), available));
    if (shown_) place();
}

int PanelWindow::fittedHeight(int height, const QRect& trayIconGeometry) const {
    return capped(height, availableArea(trayIconGeometry, QCursor::pos()));
}

int PanelWindow::capped(int height, const QRect& available) const {
    height = std::max(0, height);
    if (available.isValid()) height = std::min(height, available.height());
    if (shown_ && placedByWindowSystem_) height = std::min(height, placedHeight_);
    return height;
}

void PanelWindow::closeEvent(QCloseEvent* event) {
    performClose();
    QWidget::closeEvent(event);
}

QRect PanelWindow::availableArea(const QRect& trayIcon, QPoint pointer) {
    const bool hasIcon = trayIcon.isValid() && !trayIcon.isEmpty();
    QScreen* screen = QGuiApplication::screenAt(hasIcon ? trayIcon.center() : pointer);
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void PanelWindow::place() {
    const QRect available = availableArea(anchor_, pointer_);
    move(placement(anchor_, pointer_, available, size()).topLeft());
}

QRect PanelWindow::placement(const QRect& trayIcon, QPoint pointer, const QRect& available, QSize size) {
    // The pointer is an icon of no size; edges are exclusive at the bottom
    // and right so that "just under" is the first row below the icon.
    const bool hasIcon = trayIcon.isValid() && !trayIcon.isEmpty();
    const int left = hasIcon ? trayIcon.x() : pointer.x();
    const int top = hasIcon ? trayIcon.y() : pointer.y();
    const int iconWidth = hasIcon ? trayIcon.width() : 0;
    const int iconHeight = hasIcon ? trayIcon.height() : 0;

    int x = left + (iconWidth - size.width()) / 2;
    // Twice the centres, so odd sizes compare without rounding.
    const bool bottomTray = available.isValid() && 2 * top + iconHeight > 2 * available.y() + available.height();
    int y = bottomTray ? top - size.height() : top + iconHeight;

    if (available.isValid()) {
        x = std::max(available.x(), std::min(x, available.x() + available.width() - size.width()));
        y = std::max(available.y(), std::min(y, available.y() + available.height() - size.height()));
    }
    return QRect(QPoint(x, y), size);
}

}  // namespace vantrel::shell
