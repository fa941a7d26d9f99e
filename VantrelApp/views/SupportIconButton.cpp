/*
 * A fixed 34-pixel button that paints a rounded square, a centred symbol in the secondary colour
 * and, for one symbol, an arrow badge. The label becomes both the tooltip and the accessible name,
 * and a click runs the action passed to the constructor.
 */
#include "views/SupportIconButton.h"

#include "views/ButtonLook.h"
#include "views/Symbols.h"
#include "views/ViewStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace vantrel::views {

SupportIconButton::SupportIconButton(const std::string& symbol, const QString& label, const QString& identifier,
                                     std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), name(symbol) {
    setFixedSize(34, 34);
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab only; a click does not move the focus.
    setFocusPolicy(Qt::TabFocus);
    setLabel(label);
    setIdentifier(this, identifier);
    // The action is moved into the slot, and an empty function is ignored.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

void SupportIconButton::setLabel(const QString& label) {
    setToolTipText(this, label);
    setAccessibleName(label);
}

void SupportIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    dimForState(painter, *this);
    const QPalette& colours = palette();
    QPainterPath square;
    square.addRoundedRect(QRectF(rect()), 7, 7);
    // Hovering doubles the square's opacity, from 0.045 to 0.09.
    painter.fillPath(square, withOpacity(primary(colours), isHovered(*this) ? 0.09 : 0.045));
    if (showsFocus(*this)) drawFocusRing(painter, *this, QRectF(rect()), 7);
    const QColor ink = secondary(colours);
    const QPixmap image = Symbols::pixmap(name, 14, ink, devicePixelRatioF());
    // The pixmap's size divided by its ratio gives its size in points: 28 pixels at ratio 2 is
    // centred as 14.
    const QSizeF size = QSizeF(image.size()) / image.devicePixelRatio();
    painter.drawPixmap(QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0), image);
    if (hasBadge()) {
        // A small arrow on a disc at the top-trailing corner, 4 points out.
        const double disc = 8 + 2;
        // The disc is 10 wide. On a 34-wide button it starts at 34 − 10 + 4 − 6 = 22 across and 2
        // down.
        const QRectF badge(width() - disc + 4 - 6, -4 + 6, disc, disc);
        painter.setPen(Qt::NoPen);
        painter.setBrush(controlBackground(colours));
        painter.drawEllipse(badge);
        const QPixmap arrow = Symbols::pixmap("arrow.up.forward", 8, ink, devicePixelRatioF());
        // The 8-point arrow is inset by 1 on each side of the 10-point disc, so it is centred.
        painter.drawPixmap(badge.topLeft() + QPointF(1, 1), arrow);
    }
}

}  // namespace vantrel::views
