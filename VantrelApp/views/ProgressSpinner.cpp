/*
 * Draws a faint 14-pixel ring with a 100-degree arc over it and moves the arc 30 degrees on each
 * tick of a 50 ms timer. showEvent starts the timer and hideEvent stops it, so isSpinning reports
 * whether the widget is shown.
 */
#include "views/ProgressSpinner.h"

#include "views/AccessibleValue.h"
#include "views/ViewStyle.h"

#include <QPainter>
#include <QTimerEvent>

namespace vantrel::views {

namespace {
constexpr int frameInterval = 50;  // milliseconds
constexpr int step = 30;           // degrees per frame: one turn in 0.6 s
}  // namespace

ProgressSpinner::ProgressSpinner(QWidget* parent) : QWidget(parent) {
    // Fixed at the 24×20 size hint.
    setFixedSize(sizeHint());
    setAccessibleName(text("ejection.inProgress"));
    setAccessibleRole(this, QAccessible::Animation);
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = 14;
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    const QColor ink = secondary(palette());
    painter.setPen(QPen(withOpacity(ink, 0.25), 2));
    painter.drawEllipse(circle);
    painter.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arcs in sixteenths of a degree. The arc starts at 12 o'clock less the current
    // angle and spans −100, which runs clockwise.
    painter.drawArc(circle, (90 - angle) * 16, -100 * 16);
}

void ProgressSpinner::showEvent(QShowEvent* event) {
    timer.start(frameInterval, this);
    QWidget::showEvent(event);
}

void ProgressSpinner::hideEvent(QHideEvent* event) {
    timer.stop();
    QWidget::hideEvent(event);
}

void ProgressSpinner::timerEvent(QTimerEvent* event) {
    // Ticks from other timers go to the base class.
    if (event->timerId() != timer.timerId()) return QWidget::timerEvent(event);
    // The angle stays within 0 to 330: 330 + 30 wraps to 0.
    angle = (angle + step) % 360;
    update();
}

}  // namespace vantrel::views
