/*
 * Builds a centred column of card symbol, heading and explanation. The explanation is fixed, while
 * setHasSuccess switches the title between the completed-ejection and no-drive texts. applyColours
 * tints the symbol and explanation, and runs at construction and on each palette change.
 */
#include "views/EmptyState.h"

#include "views/AccessibleValue.h"
#include "views/Symbols.h"
#include "views/TextLabel.h"
#include "views/ViewStyle.h"

#include <QEvent>
#include <QVBoxLayout>

namespace vantrel::views {

EmptyState::EmptyState(bool hasSuccess, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 25, 0, 25);
    column->setSpacing(15);
    symbol = new SymbolView("sdcard", 43, this);
    titleLabel = new TextLabel(views::font(17, QFont::DemiBold), this);
    titleLabel->setAlignment(Qt::AlignHCenter);
    titleLabel->setObjectName(QStringLiteral("empty-title"));
    // Marked as a heading so screen readers can jump to it.
    setAccessibleRole(titleLabel, QAccessible::Heading);
    explanation = new TextLabel(views::font(13), this);
    explanation->setAlignment(Qt::AlignHCenter);
    explanation->setLineSpacing(3);
    explanation->setText(views::text("drive.connect"));
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    column->addWidget(titleLabel);
    column->addWidget(explanation);
    // Runs after the labels exist, since both calls write into them.
    setHasSuccess(hasSuccess);
    applyColours();
}

void EmptyState::setHasSuccess(bool hasSuccess) {
    // Can be called again at any time; it changes only the title text, not colours or layout.
    titleLabel->setText(views::text(hasSuccess ? "ejection.completed" : "drive.none"));
}

QString EmptyState::title() const { return titleLabel->text(); }

void EmptyState::applyColours() {
    // Only the symbol and explanation are tinted here; the title's colour is never set in this
    // file.
    symbol->setColour(secondary(palette()));
    explanation->setColour(secondary(palette()));
}

void EmptyState::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) applyColours();
    QWidget::changeEvent(event);
}

}  // namespace vantrel::views
