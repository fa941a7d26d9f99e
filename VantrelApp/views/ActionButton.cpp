/*
 * Keeps an unavailable button in the Tab order but inert: a widget property read by isAvailable
 * marks it, drawing drops the enabled state, hits are refused and Space is ignored.
 */
#include "views/ActionButton.h"

#include "views/AccessibleValue.h"

#include <QKeyEvent>
#include <QStyleOptionButton>

namespace vantrel::views {

void ActionButton::setAvailable(bool available) {
    // Unchanged state returns early, so no availability change is announced twice.
    if (property(unavailableProperty).toBool() == !available) return;
    setProperty(unavailableProperty, !available);
    // Released so a held press does not stay drawn down.
    if (!available) setDown(false);
    announceAvailability(this);
    update();
}

void ActionButton::initStyleOption(QStyleOptionButton* option) const {
    QPushButton::initStyleOption(option);
    if (!available()) option->state &= ~QStyle::State_Enabled;
}

bool ActionButton::hitButton(const QPoint& position) const {
    return available() && QPushButton::hitButton(position);
}

void ActionButton::keyPressEvent(QKeyEvent* event) {
    if (!available() && event->key() == Qt::Key_Space) {
        event->ignore();
        return;
    }
    QPushButton::keyPressEvent(event);
}

}  // namespace vantrel::views
