#include "views/PlainButton.h"

#include "views/Symbols.h"
#include "views/ViewStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace vantrel::views {
namespace {

constexpr int symbolGap = 6;

}  // namespace

PlainButton::PlainButton(const std::string& symbol, double symbolPoints, QWidget* parent)
    : QAbstractButton(parent), name(symbol), symbolPoints(symbolPoints) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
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
    const QString shown = title();
    const int symbolSide = name.empty() ? 0 : static_cast<int>(std::ceil(symbolPoints));
    int width = symbolSide;
    if (!shown.isEmpty()) width += (symbolSide ? symbolGap : 0) + metrics.horizontalAdvance(shown);
    // A little room around the content, so the hover backdrop does not touch it.
    return {width + 8, std::max(metrics.height(), symbolSide) + 6};
}

void PlainButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    else if (isDown()) painter.setOpacity(0.7);
    const QPalette& colours = palette();
    const bool hovered = underMouse() && isEnabled();
    if (backdropOpacity > 0 || hovered) {
        QPainterPath shape;
        const double radius = backdropRadius > 0 ? backdropRadius : 6;
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(shape, withOpacity(primary(colours), backdropOpacity + (hovered ? 0.045 : 0)));
    }
    const QColor colour = ink ? ink(colours) : primary(colours);
    const QFontMetrics metrics(font());
    const QString shown = metrics.elidedText(title(), Qt::ElideRight, width());
    const int symbolSide = name.empty() ? 0 : static_cast<int>(std::ceil(symbolPoints));
    const int textWidth = shown.isEmpty() ? 0 : metrics.horizontalAdvance(shown);
    const int content = symbolSide + (symbolSide && textWidth ? symbolGap : 0) + textWidth;
    double x = (width() - content) / 2.0;
    if (symbolSide) {
        const QPixmap image = Symbols::pixmap(name, symbolPoints, colour, devicePixelRatioF());
        const QSizeF size = QSizeF(image.size()) / image.devicePixelRatio();
        painter.drawPixmap(QPointF(x, (height() - size.height()) / 2.0), image);
        x += symbolSide + symbolGap;
    }
    if (textWidth) {
        painter.setPen(colour);
        painter.setFont(font());
        painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         shown);
    }
}

}  // namespace vantrel::views
