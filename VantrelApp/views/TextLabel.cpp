#include "views/TextLabel.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <cmath>
#include <iterator>

namespace vantrel::views {
namespace {

// Longer than any line of the panel, however narrow its characters.
constexpr int unbreakableRun = 256;

// Whether `paragraph` holds a run without spaces that no line can hold. Qt
// lays out such a run, when it may also break at word boundaries, by
// looking for a boundary up to the run's end again for every line: a name
// of thousands of characters would take seconds on every layout. Breaking
// anywhere at once is as fast as ever and looks the same for such a run.
bool hasUnbreakableRun(const QString& paragraph) {
    int run = 0;
    for (const QChar c : paragraph) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > unbreakableRun) return true;
    }
    return false;
}

}  // namespace

TextLabel::TextLabel(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

TextLabel::TextLabel(const QFont& font, QWidget* parent) : TextLabel(parent) { setFont(font); }

void TextLabel::setText(const QString& text) {
    if (text == content) return;
    content = text;
    forgetLayout();
    setAccessibleName(text);
    updateGeometry();
    update();
}

void TextLabel::setColour(const QColor& colour) {
    if (colour == tint) return;
    tint = colour;
    update();
}

void TextLabel::setMaxLines(int lines) {
    if (lines == lineLimit) return;
    lineLimit = lines;
    forgetLayout();
    updateGeometry();
    update();
}

void TextLabel::setAlignment(Qt::Alignment alignment) {
    align = alignment;
    update();
}

void TextLabel::setLineSpacing(double points) {
    spacing = points;
    forgetLayout();
    updateGeometry();
    update();
}

void TextLabel::forgetLayout() {
    for (CachedLines& entry : cache) entry.width = -1;
    widestLine = -1;
}

const TextLabel::Lines& TextLabel::layoutLines(int width) const {
    for (const CachedLines& entry : cache)
        if (entry.width == width) return entry.lines;
    CachedLines& slot = cache[nextCacheSlot];
    nextCacheSlot = (nextCacheSlot + 1) % static_cast<int>(std::size(cache));
    slot.lines = computeLines(width);
    slot.width = width;
    return slot.lines;
}

TextLabel::Lines TextLabel::computeLines(int width) const {
    Lines result;
    const QFontMetricsF metrics(font());
    result.lineHeight = static_cast<int>(std::ceil(metrics.height() + spacing));
    if (content.isEmpty() || width <= 0) return result;
    // Line feeds in the text end lines; within a paragraph the layout wraps.
    const QStringList paragraphs = content.split(QLatin1Char('\n'));
    for (int p = 0; p < paragraphs.size(); ++p) {
        QTextOption option;
        option.setWrapMode(hasUnbreakableRun(paragraphs[p]) ? QTextOption::WrapAnywhere
                                                            : QTextOption::WrapAtWordBoundaryOrAnywhere);
        QTextLayout layout(paragraphs[p], font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            const QString piece = paragraphs[p].mid(line.textStart(), line.textLength());
            if (lineLimit > 0 && result.texts.size() == lineLimit) {
                result.truncated = true;
                break;
            }
            result.texts << piece;
        }
        layout.endLayout();
        if (result.truncated) break;
        if (lineLimit > 0 && result.texts.size() == lineLimit && p + 1 < paragraphs.size()) {
            result.truncated = true;
            break;
        }
    }
    if (result.truncated && !result.texts.isEmpty()) {
        // The last line shown ends in an ellipsis, however much text follows.
        const QString ellipsis(QChar(0x2026));
        const QString last = result.texts.last().trimmed();
        if (metrics.horizontalAdvance(last + ellipsis) <= width)
            result.texts.last() = last + ellipsis;
        else
            result.texts.last() = metrics.elidedText(last + ellipsis + ellipsis, Qt::ElideRight, width);
    }
    return result;
}

bool TextLabel::isTruncated() const { return layoutLines(width()).truncated; }

QSize TextLabel::sizeHint() const {
    // In fractions of a pixel, as the wrapping measures: a line given its
    // own width never wraps.
    if (widestLine < 0) {
        const QFontMetricsF metrics(font());
        widestLine = 0;
        for (const QString& line : content.split(QLatin1Char('\n')))
            widestLine = std::max(widestLine, static_cast<int>(std::ceil(metrics.horizontalAdvance(line))) + 1);
    }
    const int width = std::min(widestLine, 420);
    return {width, heightForWidth(std::max(width, 1))};
}

QSize TextLabel::minimumSizeHint() const {
    const QFontMetricsF metrics(font());
    return {0, static_cast<int>(std::ceil(metrics.height()))};
}

int TextLabel::heightForWidth(int width) const {
    const Lines& lines = layoutLines(width);
    const int count = std::max<int>(1, static_cast<int>(lines.texts.size()));
    return count * lines.lineHeight - static_cast<int>(spacing);
}

void TextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A page's heading takes the focus when the page opens; the keyboard's user sees it there.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 2.0));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        painter.restore();
    }
    painter.setFont(font());
    painter.setPen(tint.isValid() ? tint : palette().color(QPalette::WindowText));
    const Lines& lines = layoutLines(width());
    const int total = std::max<int>(1, static_cast<int>(lines.texts.size())) * lines.lineHeight - static_cast<int>(spacing);
    int y = 0;
    if (align & Qt::AlignVCenter) y = (height() - total) / 2;
    Qt::Alignment horizontal = align & Qt::AlignHorizontal_Mask;
    if (!horizontal) horizontal = Qt::AlignLeading;
    for (const QString& line : lines.texts) {
        painter.drawText(QRect(0, y, width(), lines.lineHeight), int(horizontal | Qt::AlignTop | Qt::TextSingleLine), line);
        y += lines.lineHeight;
    }
}

void TextLabel::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void TextLabel::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void TextLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        forgetLayout();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

}  // namespace vantrel::views
