#include "views/IconLabel.h"

#include "views/AccessibleValue.h"
#include "views/Symbols.h"
#include "views/TextLabel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <cmath>

namespace vantrel::views {

IconLabel::IconLabel(const std::string& symbol, const QFont& font, QWidget* parent) : QWidget(parent) {
    const double points = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
    icon = new SymbolView(symbol, points, this);
    const QFontMetrics metrics(font);
    // The symbol's frame is one line high, so it centres on the first line.
    icon->setFrame(QSize(static_cast<int>(std::ceil(points)) + 1, metrics.height()));
    label = new TextLabel(font, this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(std::max(4, static_cast<int>(std::lround(points * 0.4))));
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(label, 1);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // One label to a screen reader, its text read through the Text interface.
    setAccessibleLeaf(this);
}

void IconLabel::setSymbol(const std::string& symbol) { icon->setSymbol(symbol); }
const std::string& IconLabel::symbol() const { return icon->symbol(); }
void IconLabel::setText(const QString& text) {
    label->setText(text);
    setAccessibleName(text);
}
const QString& IconLabel::text() const { return label->text(); }
void IconLabel::setColour(const QColor& colour) {
    icon->setColour(colour);
    label->setColour(colour);
}
QColor IconLabel::colour() const { return label->colour(); }
void IconLabel::setMaxLines(int lines) { label->setMaxLines(lines); }

void IconLabel::setTrailing(bool trailing) {
    auto* row = static_cast<QHBoxLayout*>(layout());
    // A text that needs less than the width hugs the trailing edge.
    row->setStretchFactor(label, trailing ? 0 : 1);
    label->setAlignment(trailing ? Qt::AlignTrailing : Qt::AlignLeading);
    if (trailing && row->itemAt(0)->spacerItem() == nullptr) row->insertStretch(0, 1);
    if (!trailing && row->itemAt(0)->spacerItem() != nullptr) delete row->takeAt(0);
}

}  // namespace vantrel::views
