#pragma once
// How the panel's own drawn buttons show their state, and the fill of the
// bordered ones.

#include "views/ViewStyle.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>

namespace vantrel::views {

// A control that cannot act now but keeps its place in the Tab order, so a
// screen reader's user can reach it and hear why (its description): it is
// drawn and announced as disabled and does nothing when pressed.
inline constexpr const char* unavailableProperty = "vantrelUnavailable";
inline bool isAvailable(const QWidget& widget) {
    return widget.isEnabled() && !widget.property(unavailableProperty).toBool();
}

// Faded while disabled, dimmed while pressed.
inline void dimForState(QPainter& painter, const QAbstractButton& button) {
    if (!isAvailable(button)) painter.setOpacity(0.45);
    else if (button.isDown()) painter.setOpacity(0.7);
}

// Under the pointer and clickable.
inline bool isHovered(const QAbstractButton& button) { return button.underMouse() && isAvailable(button); }

// Whether `widget` shows that it has the keyboard focus: it has it, and the
// focus came from the keyboard (or was put there for it), not from a click.
inline bool showsFocus(const QWidget& widget) {
    return widget.hasFocus() && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

// The focus ring: an outline in the accent colour just inside `area`, at
// full strength whatever the button's own state dims.
inline void drawFocusRing(QPainter& painter, const QWidget& widget, const QRectF& area, double radius) {
    painter.save();
    painter.setOpacity(1.0);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(accent(widget.palette()), 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

// A bordered button's faint rounded fill and hairline, over the whole button.
inline void drawBorderedFill(QPainter& painter, const QAbstractButton& button) {
    const QColor ink = primary(button.palette());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(button.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(shape, withOpacity(ink, isHovered(button) ? 0.1 : 0.06));
    painter.setPen(QPen(withOpacity(ink, 0.14), 1));
    painter.drawPath(shape);
}

}  // namespace vantrel::views
