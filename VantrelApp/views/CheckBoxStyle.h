#pragma once
// The look of a check box in the panel: a box whose border stands out from
// the window in both appearances (Fusion draws it a shade darker than the
// window, which on a dark window is all but invisible: 1.1:1), filled with
// the accent colour and a white check mark when on.

#include <QProxyStyle>

class QCheckBox;

namespace vantrel::views {

class CheckBoxStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Gives `box` this look.
    static void apply(QCheckBox* box);
    // The colour of the box's border on a window of `palette`.
    static QColor border(const QPalette& palette);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;

private:
    CheckBoxStyle();
};

}  // namespace vantrel::views
