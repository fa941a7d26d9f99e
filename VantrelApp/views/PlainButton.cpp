/*
 * Draws a borderless button that shows either a symbol or a title, in an ink looked up from the
 * palette at each paint. The public constructors share the private one, which sets the pointer
 * cursor, Tab-only focus, hover events and a fixed size policy. A frame set with setFrame replaces
 * the computed hint and fixes the widget to it. When a symbol name is set, it wins over any title
 * in both sizing and drawing.
 */
#include "views/PlainButton.h"

#include "views/ButtonLook.h"
#include "views/Symbols.h"
#include "views/ViewStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace vantrel::views {

PlainButton::PlainButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Hover events make the widget repaint when the pointer enters or leaves, which the hover
    // backdrop needs.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

PlainButton::PlainButton(const std::string& symbol, double symbolPoints, QWidget* parent) : PlainButton(parent) {
    name = symbol;
    this->symbolPoints = symbolPoints;
}

PlainButton::PlainButton(const QString& title, const QFont& font, QWidget* parent) : PlainButton(parent) {
    setFont(font);
    setTitle(title);
    // The accessible name is set only here; a later setTitle leaves it unchanged.
    setAccessibleName(title);
}

void PlainButton::setTitle(const QString& title) {
    if (title == this->title()) return;
    setButtonText(this, title);
    updateGeometry();
    update();
}

QString PlainButton::title() const { return buttonText(this); }

void PlainButton::setInk(Ink colour) {
    ink = colour;
    update();
}

void PlainButton::setFrame(QSize size) {
    frame = size;
    setFixedSize(size);
}

void PlainButton::setBackdrop(double opacity, double radius) {
    backdropOpacity = opacity;
    backdropRadius = radius;
    update();
}

QSize PlainButton::sizeHint() const {
    if (frame.isValid()) return frame;
    const QFontMetrics metrics(font());
    // Example: a 10.5-point symbol takes 11, so with a 16-pixel font height the hint is 19 wide by
    // 22 high.
    const int symbolSide = name.empty() ? 0 : static_cast<int>(std::ceil(symbolPoints));
    const int width = name.empty() ? metrics.horizontalAdvance(title()) : symbolSide;
    // A little room around the content, so the hover backdrop does not touch it.
    return {width + 8, std::max(metrics.height(), symbolSide) + 6};
}

void PlainButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    dimForState(painter, *this);
    const QPalette& colours = palette();
    const bool hovered = isHovered(*this);
    // The backdrop shows when one is set or when the pointer is over the button. Hover adds 0.045
    // to the set opacity, so 0 becomes 0.045 and 0.1 becomes 0.145.
    if (backdropOpacity > 0 || hovered) {
        QPainterPath shape;
        const double radius = backdropRadius > 0 ? backdropRadius : 6;
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(shape, withOpacity(primary(colours), backdropOpacity + (hovered ? 0.045 : 0)));
    }
    if (showsFocus(*this)) drawFocusRing(painter, *this, QRectF(rect()), backdropRadius > 0 ? backdropRadius : 6);
    const QColor colour = ink ? ink(colours) : primary(colours);
    if (!name.empty()) {
        const QPixmap image = Symbols::pixmap(name, symbolPoints, colour, devicePixelRatioF());
        const QSizeF size = QSizeF(image.size()) / image.devicePixelRatio();
        // The symbol is centred on its rounded-up point size rather than the pixmap's width, the
        // same width sizeHint reserves for it.
        const double x = (width() - static_cast<int>(std::ceil(symbolPoints))) / 2.0;
        painter.drawPixmap(QPointF(x, (height() - size.height()) / 2.0), image);
        return;
    }
    const QFontMetrics metrics(font());
    // A title wider than the button is elided at the right, and nothing is drawn if elision leaves
    // no text.
    const QString shown = metrics.elidedText(title(), Qt::ElideRight, width());
    if (shown.isEmpty()) return;
    const int textWidth = metrics.horizontalAdvance(shown);
    painter.setPen(colour);
    painter.setFont(font());
    painter.drawText(QRectF((width() - textWidth) / 2.0, 0, textWidth + 1, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

}  // namespace vantrel::views
