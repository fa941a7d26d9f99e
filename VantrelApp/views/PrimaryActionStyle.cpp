/*
 * Paints push buttons as filled rounded buttons with an optional symbol before the title, and
 * leaves every other control to a Fusion base style. apply installs one shared style on a button
 * and stores the symbol name in a dynamic property. drawControl and sizeFromContents both read
 * that property back and both turn "&&" into "&", so the size a layout asks for matches the space
 * the drawing uses. The fill colour comes from fill, which other code can also call to match the
 * look.
 */
#include "views/PrimaryActionStyle.h"

#include "views/Symbols.h"
#include "views/ViewStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <cmath>

namespace vantrel::views {
namespace {

constexpr const char* symbolProperty = "vantrelSymbol";
constexpr double symbolPoints = 13;
constexpr double symbolGap = 6;

}  // namespace

// QProxyStyle takes ownership of the base style that QStyleFactory::create returns.
PrimaryActionStyle::PrimaryActionStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void PrimaryActionStyle::apply(QPushButton* button, const std::string& symbol) {
    // One style for every such button, owned by the application.
    static PrimaryActionStyle* shared = [] {
        // Built once, on the first call, and parented to the application object so that it is
        // deleted with it; apply therefore needs the QApplication to exist already.
        auto* style = new PrimaryActionStyle;
        style->setParent(qApp);
        return style;
    }();
    button->setStyle(shared);
    button->setFont(font(13, QFont::Medium));
    button->setCursor(Qt::PointingHandCursor);
    // An empty name here means no symbol and no space reserved for one, both when drawing and when
    // measuring.
    button->setProperty(symbolProperty, QString::fromStdString(symbol));
}

QColor PrimaryActionStyle::fill(const QPalette& palette, bool enabled) {
    if (enabled) return QColor::fromRgbF(0.025f, 0.44f, 0.99f, 1.0f);
    // The disabled fill follows the palette's secondary colour at 16% opacity, so it changes with
    // the light or dark palette.
    return withOpacity(secondary(palette), 0.16);
}

void PrimaryActionStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    // Other elements, or an option that is not a button option, fall through to the base style.
    if (element != CE_PushButton || !button) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const bool enabled = option->state & State_Enabled;
    // State_On is counted as pressed, so a checked button stays dimmed like a held one.
    const bool pressed = option->state & (State_Sunken | State_On);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The keyboard focus: a ring in the accent colour around the fill, which
    // steps in to leave a gap, so the ring shows on the blue as on the window.
    const bool focusShown = (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
    if (focusShown) {
        painter->setPen(QPen(accent(option->palette), 2.0));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 9, 9);
    }
    painter->setOpacity(pressed ? 0.76 : 1.0);
    QPainterPath shape;
    // With the ring, the fill shrinks by 3 on each side and its radius drops from 8 to 6. The
    // 2-wide ring centred 1 in covers 0 to 2, so a 1-pixel gap is left before the fill begins at
    // 3.
    shape.addRoundedRect(QRectF(option->rect).adjusted(focusShown ? 3 : 0, focusShown ? 3 : 0,
                                                      focusShown ? -3 : 0, focusShown ? -3 : 0),
                         focusShown ? 6 : 8, focusShown ? 6 : 8);
    painter->fillPath(shape, fill(option->palette, enabled));
    const QColor ink = enabled ? QColor(Qt::white) : secondary(option->palette);
    const QString symbol = widget ? widget->property(symbolProperty).toString() : QString();
    const QFontMetricsF metrics(painter->font());
    QString title = button->text;
    title.replace(QStringLiteral("&&"), QStringLiteral("&"));
    // With a symbol, 13 + 6 = 19 pixels go before the title.
    const int symbolWidth = symbol.isEmpty() ? 0 : int(symbolPoints + symbolGap);
    const QRect inner = option->rect.adjusted(10, 5, -10, -5);
    // The content area is the rect less 10 on each side and 5 above and below. For a 200-wide
    // button with a symbol, the title is elided to 180 − 19 = 161, plus 0.5 so that a title of
    // exactly that width is not cut.
    title = metrics.elidedText(title, Qt::ElideRight, std::max(0, inner.width() - symbolWidth) + 0.5);
    const int contentWidth = symbolWidth + static_cast<int>(std::ceil(metrics.horizontalAdvance(title)));
    // The content is centred as one block: with an inner width of 180 and content of 19 + 100 =
    // 119, x starts 30 in from the inner left.
    int x = inner.left() + std::max(0, (inner.width() - contentWidth) / 2);
    if (!symbol.isEmpty()) {
        const qreal ratio = widget ? widget->devicePixelRatioF() : 1.0;
        const QPixmap image = Symbols::pixmap(symbol.toStdString(), symbolPoints, ink, ratio);
        // The symbol is centred vertically on the button's middle, whatever the title's height.
        painter->drawPixmap(QPointF(x, option->rect.center().y() - symbolPoints / 2.0 + 0.5), image);
        x += symbolWidth;
    }
    painter->setPen(ink);
    painter->drawText(QRect(x, inner.top(), inner.right() - x + 1, inner.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    painter->restore();
}

QSize PrimaryActionStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                           const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (type != CT_PushButton || !button) return QProxyStyle::sizeFromContents(type, option, size, widget);
    // Measured as drawn, in fractions of a pixel, so the title is never cut short.
    const QFontMetricsF metrics(widget ? widget->font() : QFont());
    QString title = button->text;
    title.replace(QStringLiteral("&&"), QStringLiteral("&"));
    const bool hasSymbol = widget && !widget->property(symbolProperty).toString().isEmpty();
    // The 20 matches the 10-pixel insets drawControl uses on each side, and the extra 1 covers
    // rounding. A title measuring 80.3 with a symbol gives 81 + 19 + 21 = 121.
    const int width = static_cast<int>(std::ceil(metrics.horizontalAdvance(title))) +
                      (hasSymbol ? int(symbolPoints + symbolGap) : 0) + 20 + 1;
    // The height is the larger of the font height and the 13-pixel symbol, plus the 5-pixel insets
    // above and below.
    const int height = static_cast<int>(std::ceil(std::max(metrics.height(), symbolPoints))) + 10;
    return {width, height};
}

}  // namespace vantrel::views
