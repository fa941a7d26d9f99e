#pragma once
// A borderless button: a symbol, a title or both, drawn in one colour of the
// palette, optionally on a faint rounded backdrop. The header's icon buttons,
// a banner's close button, the quit button and text links are such buttons.

#include <QAbstractButton>
#include <string>

namespace vantrel::views {

class PlainButton : public QAbstractButton {
    Q_OBJECT
public:
    // A colour of the palette; looked up each time the button is drawn.
    using Ink = QColor (*)(const QPalette&);

    // No symbol when `symbol` is empty.
    explicit PlainButton(const std::string& symbol = {}, double symbolPoints = 0, QWidget* parent = nullptr);

    // The title, shown as it is.
    void setTitle(const QString& title);
    QString title() const;
    void setInk(Ink ink);
    // A fixed frame, clickable as a whole, with the content centred in it.
    void setFrame(QSize frame);
    // A rounded backdrop of the primary colour at `opacity`.
    void setBackdrop(double opacity, double radius);
    const std::string& symbol() const { return name; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string name;
    double symbolPoints;
    Ink ink = nullptr;
    QSize frame;
    double backdropOpacity = 0;
    double backdropRadius = 0;
};

}  // namespace vantrel::views
