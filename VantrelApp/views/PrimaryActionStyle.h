#pragma once
// The look of a card's main action: a filled blue rounded button with white
// text, grey when disabled, dimmed while pressed. Applied to a QPushButton.

#include <QProxyStyle>
#include <string>

class QPushButton;

namespace vantrel::views {

class PrimaryActionStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Gives `button` this look, with an optional symbol before its title.
    static void apply(QPushButton* button, const std::string& symbol = {});
    // The fill of a button in this style.
    static QColor fill(const QPalette& palette, bool enabled);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;

private:
    PrimaryActionStyle();
};

}  // namespace vantrel::views
