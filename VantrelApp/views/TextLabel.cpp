#include "views/TextLabel.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>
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
    anchor = cursor = 0;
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
    int paragraphStart = 0;
    for (int p = 0; p < paragraphs.size(); ++p) {
        if (p > 0) paragraphStart += static_cast<int>(paragraphs[p - 1].size()) + 1;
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
            result.starts << paragraphStart + line.textStart();
            result.lengths << line.textLength();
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
        // The cut line stands for all the rest of the text.
        result.lengths.last() = static_cast<int>(content.size()) - result.starts.last();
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
    const int from = std::min(anchor, cursor);
    const int to = std::max(anchor, cursor);
    const QFontMetricsF metrics(font());
    for (int i = 0; i < lines.texts.size(); ++i) {
        const QString& line = lines.texts[i];
        const int start = lines.starts.value(i);
        if (selectable && from < to && from < start + lines.lengths.value(i) && to > start) {
            // The selected part of this line, as drawn (a cut line is selected to its end).
            const int shown = static_cast<int>(line.size());
            const int first = std::clamp(from - start, 0, shown);
            const int last = to >= start + lines.lengths.value(i) ? shown : std::clamp(to - start, 0, shown);
            const qreal left = lineLeft(lines, i);
            const qreal x0 = left + metrics.horizontalAdvance(line.left(first));
            const qreal x1 = left + metrics.horizontalAdvance(line.left(last));
            QColor highlight = palette().color(QPalette::Highlight);
            highlight.setAlphaF(0.35);
            painter.fillRect(QRectF(x0, y, x1 - x0, lines.lineHeight), highlight);
        }
        painter.drawText(QRect(0, y, width(), lines.lineHeight), int(horizontal | Qt::AlignTop | Qt::TextSingleLine), line);
        y += lines.lineHeight;
    }
}

void TextLabel::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

qreal TextLabel::lineLeft(const Lines& lines, int line) const {
    Qt::Alignment horizontal = QStyle::visualAlignment(layoutDirection(), align & Qt::AlignHorizontal_Mask);
    const qreal advance = QFontMetricsF(font()).horizontalAdvance(lines.texts[line]);
    if (horizontal & Qt::AlignRight) return width() - advance;
    if (horizontal & Qt::AlignHCenter) return (width() - advance) / 2;
    return 0;
}

void TextLabel::setSelectable(bool on) {
    selectable = on;
    anchor = cursor = 0;
    setCursor(on ? Qt::IBeamCursor : Qt::ArrowCursor);
    // Reached by Tab as by a click, so the keyboard alone can select and copy.
    setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
    update();
}

QString TextLabel::selectedText() const {
    const int from = std::min(anchor, cursor);
    return content.mid(from, std::max(anchor, cursor) - from);
}

int TextLabel::positionAt(QPointF point) const {
    const Lines& lines = layoutLines(width());
    if (lines.texts.isEmpty() || lines.lineHeight <= 0) return 0;
    const int total = static_cast<int>(lines.texts.size()) * lines.lineHeight;
    int y = 0;
    if (align & Qt::AlignVCenter) y = (height() - total) / 2;
    const int line = std::clamp(static_cast<int>((point.y() - y) / lines.lineHeight), 0,
                                static_cast<int>(lines.texts.size()) - 1);
    if (point.y() < y) return lines.starts[0];
    if (point.y() >= y + total) return static_cast<int>(content.size());
    const QString& text = lines.texts[line];
    const QFontMetricsF metrics(font());
    const qreal x = point.x() - lineLeft(lines, line);
    // The boundary nearest to the pointer.
    int index = 0;
    qreal before = 0;
    while (index < text.size()) {
        const qreal after = metrics.horizontalAdvance(text.left(index + 1));
        if (x < (before + after) / 2) break;
        before = after;
        ++index;
    }
    // Past the shown part of a cut line: the rest of the text.
    if (index >= lines.lengths[line]) return lines.starts[line] + lines.lengths[line];
    return lines.starts[line] + index;
}

void TextLabel::copySelection() const {
    if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard && anchor != cursor)
        clipboard->setText(selectedText());
}

void TextLabel::mousePressEvent(QMouseEvent* event) {
    if (!selectable || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    anchor = cursor = positionAt(event->position());
    update();
    event->accept();
}

void TextLabel::mouseMoveEvent(QMouseEvent* event) {
    if (!selectable || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    cursor = positionAt(event->position());
    update();
    event->accept();
}

void TextLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!selectable) return QWidget::mouseDoubleClickEvent(event);
    anchor = 0;
    cursor = static_cast<int>(content.size());
    update();
    event->accept();
}

void TextLabel::keyPressEvent(QKeyEvent* event) {
    if (!selectable) return QWidget::keyPressEvent(event);
    const int end = static_cast<int>(content.size());
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
    } else if (event->matches(QKeySequence::SelectAll)) {
        anchor = 0;
        cursor = end;
    } else if (event->matches(QKeySequence::SelectNextChar)) {
        cursor = std::min(cursor + 1, end);
    } else if (event->matches(QKeySequence::SelectPreviousChar)) {
        cursor = std::max(cursor - 1, 0);
    } else if (event->matches(QKeySequence::SelectStartOfLine) || event->matches(QKeySequence::SelectStartOfDocument)) {
        cursor = 0;
    } else if (event->matches(QKeySequence::SelectEndOfLine) || event->matches(QKeySequence::SelectEndOfDocument)) {
        cursor = end;
    } else {
        // Nothing else is this label's: it is never edited.
        return QWidget::keyPressEvent(event);
    }
    update();
    event->accept();
}

void TextLabel::focusOutEvent(QFocusEvent* event) {
    // A selection left behind in another row would look like a second cursor.
    if (selectable) anchor = cursor = 0;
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
