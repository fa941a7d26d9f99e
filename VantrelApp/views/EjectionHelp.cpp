/*
 * Builds a fixed two-line hint beside a shield symbol, with both texts set once in the
 * constructor, on a faint green rounded background. Only the colours follow the palette: the
 * symbol's green is reapplied on palette changes, and the background green is read at each paint.
 */
#include "views/EjectionHelp.h"

#include "views/Symbols.h"
#include "views/TextLabel.h"
#include "views/ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vantrel::views {

EjectionHelp::EjectionHelp(QWidget* parent) : QWidget(parent) {
    setIdentifier(this, QStringLiteral("ejection-help"));
    setFont(views::font(12));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    symbol = new SymbolView("checkmark.shield", 19, this);
    symbol->setColour(green(palette()));
    auto* column = new QVBoxLayout;
    column->setSpacing(5);
    first = new TextLabel(views::font(13, QFont::Medium), this);
    first->setText(views::text("ejection.checkAccess"));
    second = new TextLabel(views::font(12), this);
    // The second line is held to a single line however narrow the panel gets.
    second->setMaxLines(1);
    second->setText(views::text("ejection.waitForConfirmation"));
    column->addWidget(first);
    column->addWidget(second);
    row->addWidget(symbol, 0, Qt::AlignTop);
    row->addLayout(column, 1);
}

void EjectionHelp::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        // The symbol stores its colour rather than reading the palette when drawn, so a light or
        // dark switch needs this reset.
        symbol->setColour(green(palette()));
        update();
    }
    QWidget::changeEvent(event);
}

void EjectionHelp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    // No pen is set, so the shape has no outline; 0.055 opacity keeps it a tint.
    painter.fillPath(shape, withOpacity(green(palette()), 0.055));
}

}  // namespace vantrel::views
