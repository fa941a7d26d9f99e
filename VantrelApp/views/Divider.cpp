/*
 * Paints a one-pixel, full-width hairline, hidden from accessibility. Its colour is the palette's
 * primary colour thinned to a separator tint (0.16 dark, 0.12 light), then scaled again by the
 * per-instance opacity.
 */
#include "views/Divider.h"

#include "views/AccessibleValue.h"
#include "views/ViewStyle.h"

#include <QPainter>

namespace vantrel::views {

Divider::Divider(double opacity, QWidget* parent) : QWidget(parent), opacity(opacity) {
    setAccessibleHidden(this);
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor Divider::colour(const QPalette& palette) {
    return withOpacity(primary(palette), isDark(palette) ? 0.16 : 0.12);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(colour(palette()), opacity));
}

}  // namespace vantrel::views
