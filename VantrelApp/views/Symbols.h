#pragma once
// The panel's symbols, by the names the views use ("eject.fill", "folder"):
// taken from the desktop's icon theme where it has a freedesktop icon for
// the symbol, otherwise from the drawings bundled with the program, and
// always tinted in one colour, so they read like text of that colour.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QWidget>
#include <string>

namespace vantrel::views {

namespace Symbols {
// The freedesktop icon name that stands for `symbol`; empty when none does.
QString freedesktopName(const std::string& symbol);
// Whether the program carries a drawing of `symbol`.
bool isBundled(const std::string& symbol);
// `symbol` in `colour`, `points` square, for a screen of `ratio` pixels per point.
QPixmap pixmap(const std::string& symbol, double points, const QColor& colour, qreal ratio);
QIcon icon(const std::string& symbol, double points, const QColor& colour);
}  // namespace Symbols

// A symbol as a widget, in a box of its own size or a larger frame.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const std::string& symbol, double points, QWidget* parent = nullptr);
    void setSymbol(const std::string& symbol);
    const std::string& symbol() const { return name; }
    void setColour(const QColor& colour);
    QColor colour() const { return tint; }
    // The frame the symbol is centred in; by default its own size.
    void setFrame(QSize frame);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string name;
    double points;
    QColor tint;
    QSize frame;
};

}  // namespace vantrel::views
