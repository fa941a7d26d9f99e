#include "views/MessageBanner.h"

#include "views/AccessibleValue.h"
#include "views/PlainButton.h"
#include "views/Symbols.h"
#include "views/TextLabel.h"
#include "views/ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace vantrel::views {

MessageBanner::MessageBanner(const QString& text, const std::string& symbolName, Tint tint,
                             std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), tint(tint) {
    // An alert, announced when it appears; its message is the alert's name and text.
    setAccessibleRole(this, QAccessible::AlertMessage);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(13, 13, 13, 13);
    row->setSpacing(10);
    symbol = new SymbolView(symbolName, 18, this);
    label = new TextLabel(views::font(13, QFont::Medium), this);
    label->setObjectName(QStringLiteral("message"));
    setAccessibleHidden(label);
    close = new PlainButton("xmark", 10, this);
    close->setFont(views::font(10, QFont::DemiBold));
    close->setFrame(QSize(18, 18));
    // A thin cross this small in the secondary colour falls under 3:1 on the banner's tint.
    close->setInk(&primary);
    close->setAccessibleName(views::text("app.dismissMessage"));
    setToolTipText(close, views::text("app.dismissMessage"));
    setIdentifier(close, QStringLiteral("dismiss"));
    connect(close, &QAbstractButton::clicked, this, [dismiss = std::move(dismiss)] {
        if (dismiss) dismiss();
    });
    // The text takes the room between the symbol and the close button.
    row->addWidget(symbol, 0, Qt::AlignTop);
    row->addWidget(label, 1, Qt::AlignTop);
    row->addWidget(close, 0, Qt::AlignTop);
    setText(text);
    applyColours();
}

void MessageBanner::setText(const QString& text) {
    const bool changed = text != label->text();
    label->setText(text);
    setAccessibleName(text);
    // A new message in a banner already shown is announced as one that appears.
    if (changed && isVisible()) announceAlert(this);
}

QString MessageBanner::text() const { return label->text(); }

void MessageBanner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    announceAlert(this);
}

void MessageBanner::applyColours() {
    symbol->setColour(tint(palette()));
    update();
}

void MessageBanner::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) applyColours();
    QWidget::changeEvent(event);
}

void MessageBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(shape, withOpacity(tint(palette()), 0.075));
}

}  // namespace vantrel::views
