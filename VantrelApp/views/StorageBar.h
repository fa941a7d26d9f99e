#pragma once
// How full a volume is: a faint capsule track with the used part over it,
// from the leading edge, in a gradient of the level colour.

#include <QColor>
#include <QWidget>

namespace vantrel::views {

class StorageBar : public QWidget {
    Q_OBJECT
public:
    StorageBar(int heightPoints, QWidget* parent = nullptr);
    // `used` in 0...1.
    void setLevel(double used, const QColor& colour);
    double used() const { return fraction; }
    QColor levelColour() const { return colour; }
    QSize sizeHint() const override { return {120, height()}; }
    QSize minimumSizeHint() const override { return {0, height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction = 0;
    QColor colour;
};

}  // namespace vantrel::views
