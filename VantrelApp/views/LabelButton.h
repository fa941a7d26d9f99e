#pragma once
// A button drawn like a label: a symbol and a title in one colour, clickable
// over its whole frame, either borderless or, bordered, on a faint rounded
// fill. Titles are plain text (set them with setButtonText).

#include "views/ButtonLook.h"

#include <QAbstractButton>
#include <string>

namespace vantrel::views {

class LabelButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { borderless, bordered };

    LabelButton(const QFont& font, Look look = Look::borderless, QWidget* parent = nullptr);

    // Empty: no symbol.
    void setSymbol(const std::string& symbol);
    const std::string& symbol() const { return name; }
    // The colour of symbol and title; invalid: the primary colour.
    void setColour(const QColor& colour);
    QColor colour() const { return tint; }
    // Between symbol and title.
    void setSpacing(int points);
    // The title starts at the leading edge and the button takes the width it gets.
    void setFillsWidth(bool fills);
    void setMinimumHeightPoints(int points);
    // Unavailable: faded, announced as disabled and inert, yet still a Tab
    // stop whose description says why (see ButtonLook.h).
    void setAvailable(bool available);
    bool available() const { return isAvailable(*this); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int symbolPoints() const;
    int horizontalPadding() const;

    std::string name;
    QColor tint;
    Look look;
    int spacing = 6;
    int minimumHeightPoints = 0;
    bool fillsWidth = false;
};

}  // namespace vantrel::views
