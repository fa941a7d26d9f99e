#pragma once
// A push button (a card's Eject, a refusal's action) that can be
// unavailable without leaving the Tab order: drawn and announced as
// disabled, inert when pressed, and still reached by Tab, where a screen
// reader says its reason (the description). Qt's disabled buttons take no
// focus at all, so their reason would never be heard.

#include "views/ButtonLook.h"

#include <QPushButton>

namespace vantrel::views {

class ActionButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    void setAvailable(bool available);
    bool available() const { return isAvailable(*this); }

protected:
    void initStyleOption(QStyleOptionButton* option) const override;
    bool hitButton(const QPoint& position) const override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace vantrel::views
