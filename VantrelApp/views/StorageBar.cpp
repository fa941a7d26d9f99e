/*
 * Draws a capsule-shaped track with a gradient fill whose width is the used fraction of the bar.
 * setLevel clamps the value and repaints only when the fraction or the colour changes.
 */
#include "views/StorageBar.h"

#include "views/ViewStyle.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace vantrel::views {

StorageBar::StorageBar(int heightPoints, QWidget* parent) : QWidget(parent) {
    setFixedHeight(heightPoints);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StorageBar::setLevel(double used, const QColor& level) {
    // Values outside 0 to 1 are clamped: 1.3 is drawn as full and −0.2 as empty.
    used = std::clamp(used, 0.0, 1.0);
    if (used == fraction && level == colour) return;
    fraction = used;
    colour = level;
    update();
}

void StorageBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    const double radius = track.height() / 2.0;
    QPainterPath trackShape;
    trackShape.addRoundedRect(track, radius, radius);
    painter.fillPath(trackShape, withOpacity(primary(palette()), 0.09));

    const double width = track.width() * fraction;
    // An empty level draws only the track.
    if (width <= 0) return;
    QRectF filled = track;
    filled.setWidth(width);
    // In a right-to-left layout the fill is anchored to the right edge.
    if (layoutDirection() == Qt::RightToLeft) filled.moveRight(track.right());
    // A sliver narrower than the bar is high stays a rounded dot inside the track.
    const double fillRadius = std::min(radius, width / 2.0);
    QPainterPath fillShape;
    fillShape.addRoundedRect(filled, fillRadius, fillRadius);
    QLinearGradient gradient(filled.topLeft(), filled.topRight());
    // Reversed in right-to-left layouts, so the fainter end stays at the leading edge.
    if (layoutDirection() == Qt::RightToLeft) gradient = QLinearGradient(filled.topRight(), filled.topLeft());
    gradient.setColorAt(0, withOpacity(colour, 0.72));
    gradient.setColorAt(1, colour);
    // Clipping to the track keeps the fill's square parts inside the capsule's rounded ends.
    painter.fillPath(fillShape.intersected(trackShape), gradient);
}

}  // namespace vantrel::views
