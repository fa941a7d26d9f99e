#pragma once
// A horizontal hairline in the separator colour of the palette.

#include <QWidget>

namespace vantrel::views {

class Divider : public QWidget {
    Q_OBJECT
public:
    // `opacity` scales the separator colour.
    explicit Divider(double opacity = 1.0, QWidget* parent = nullptr);
    // The separator colour of an appearance.
    static QColor colour(const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double opacity;
};

}  // namespace vantrel::views
