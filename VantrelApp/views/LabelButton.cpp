/*
 * Draws a button as a symbol and a title in one ink, sized from its font, the symbol's size and
 * the padding its look adds. Setters store a value and ask for a new layout, a repaint or both.
 * sizeHint and minimumSizeHint derive the frame, and paintEvent repeats the same arithmetic to
 * place the symbol and the elided title. Unavailability is a widget property read back through
 * available(), and it gates mouse hits, the Space key and the cursor.
 */
#include "views/LabelButton.h"

#include "views/ButtonLook.h"
#include "views/Symbols.h"
#include "views/ViewStyle.h"

#include "views/AccessibleValue.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace vantrel::views {

// Fixed on both axes, the button keeps its hinted size until setFillsWidth lets the width expand;
// with TabFocus, a mouse click does not take focus.
LabelButton::LabelButton(const QFont& font, Look look, QWidget* parent) : QAbstractButton(parent), look(look) {
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LabelButton::setSymbol(const std::string& symbol) {
    // An equal symbol returns early; a new one changes the width in sizeHint, hence updateGeometry
    // as well as update.
    if (symbol == name) return;
    name = symbol;
    updateGeometry();
    update();
}

void LabelButton::setColour(const QColor& colour) {
    if (colour == tint) return;
    tint = colour;
    update();
}

void LabelButton::setSpacing(int points) {
    spacing = points;
    updateGeometry();
}

void LabelButton::setFillsWidth(bool fills) {
    fillsWidth = fills;
    setSizePolicy(fills ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
}

void LabelButton::setMinimumHeightPoints(int points) {
    minimumHeightPoints = points;
    updateGeometry();
}

// A font sized in points reports a pixel size of -1, so the symbol then falls back to 12.
int LabelButton::symbolPoints() const { return font().pixelSize() > 0 ? font().pixelSize() : 12; }
int LabelButton::horizontalPadding() const { return look == Look::bordered ? 10 : 0; }

QSize LabelButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // Example: a bordered button with a 60-wide title, a 13-pixel font and spacing 6 is 60 + 20 +
    // 1 + 13 + 6 = 100 wide.
    int width = metrics.horizontalAdvance(buttonText(this)) + 2 * horizontalPadding() + 1;
    if (!name.empty()) width += symbolPoints() + spacing;
    const int content = std::max(metrics.height(), symbolPoints()) + (look == Look::bordered ? 10 : 4);
    return {width, std::max(content, minimumHeightPoints)};
}

QSize LabelButton::minimumSizeHint() const {
    // A title that does not fit is shortened rather than widening the row.
    const QSize hint = sizeHint();
    const int symbol = name.empty() ? 0 : symbolPoints() + spacing;
    // Example: bordered, with a 12 symbol and spacing 6, the floor is 18 + 20 + 24 = 62, or the
    // full hint if that is narrower.
    return {std::min(hint.width(), symbol + 2 * horizontalPadding() + 24), hint.height()};
}

void LabelButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    dimForState(painter, *this);
    const QColor ink = tint.isValid() ? tint : primary(colours);
    const bool hovered = isHovered(*this);
    if (look == Look::bordered) {
        drawBorderedFill(painter, *this);
    } else if (hovered) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, withOpacity(primary(colours), 0.04));
    }
    // The ring marks focus that came from the keyboard, not from a click.
    if (showsFocus(*this)) drawFocusRing(painter, *this, QRectF(rect()), 6);

    const QFontMetrics metrics(font());
    const QRect inner = rect().adjusted(horizontalPadding(), 0, -horizontalPadding(), 0);
    const int symbolWidth = name.empty() ? 0 : symbolPoints() + spacing;
    const QString title =
        metrics.elidedText(buttonText(this), Qt::ElideRight, std::max(0, inner.width() - symbolWidth));
    const int contentWidth = symbolWidth + metrics.horizontalAdvance(title);
    // Laid out left to right, then mirrored for right-to-left languages.
    int x = inner.left();
    // Unless it fills the width, symbol and title are centred as one block: an inner width of 100
    // and content of 60 start it 20 past the inner left.
    if (!fillsWidth) x += std::max(0, (inner.width() - contentWidth) / 2);
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    // Mirroring reflects the block's left edge about the widget: width 120, x 10 and content 60
    // give x 50.
    if (mirrored) x = width() - x - contentWidth;
    if (!name.empty()) {
        const QPixmap image = Symbols::pixmap(name, symbolPoints(), ink, devicePixelRatioF());
        const QSizeF size = QSizeF(image.size()) / image.devicePixelRatio();
        // Mirrored, the symbol takes the block's right end and the title starts at x.
        const double left = mirrored ? x + contentWidth - size.width() : x;
        painter.drawPixmap(QPointF(left, (height() - size.height()) / 2.0), image);
    }
    painter.setPen(ink);
    const int textLeft = mirrored ? x : x + symbolWidth;
    painter.drawText(QRect(textLeft, 0, contentWidth - symbolWidth + 1, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
}

void LabelButton::setAvailable(bool available) {
    if (property(unavailableProperty).toBool() == !available) return;
    setProperty(unavailableProperty, !available);
    // Clears a press in progress when the button becomes unavailable.
    if (!available) setDown(false);
    setCursor(available ? Qt::PointingHandCursor : Qt::ArrowCursor);
    announceAvailability(this);
    update();
}

bool LabelButton::hitButton(const QPoint& position) const {
    // While unavailable, no point counts as a hit, so the mouse cannot press it.
    return available() && QAbstractButton::hitButton(position);
}

void LabelButton::keyPressEvent(QKeyEvent* event) {
    // Space would press it; the key goes on to the panel, which ignores it.
    if (!available() && event->key() == Qt::Key_Space) {
        event->ignore();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// The borderless hover fill depends on the pointer being inside, so entering and leaving both
// repaint.
void LabelButton::enterEvent(QEnterEvent* event) {
    update();
    QAbstractButton::enterEvent(event);
}

void LabelButton::leaveEvent(QEvent* event) {
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace vantrel::views
