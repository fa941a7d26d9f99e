#pragma once
// A borderless button: a symbol alone (the header's icon buttons, a banner's
// close button) or a title alone (the quit button, text links), drawn in one
// colour of the palette, optionally on a faint rounded backdrop. A symbol
// beside a title, sized by its font, is a LabelButton.

#include <QAbstractButton>
#include <string>

namespace vantrel::views {

class PlainButton : public QAbstractButton {
    Q_OBJECT
public:
    // A colour of the palette; looked up each time the button is drawn.
    using Ink = QColor (*)(const QPalette&);

    // The symbol, `symbolPoints` high.
    PlainButton(const std::string& symbol, double symbolPoints, QWidget* parent = nullptr);
    // The title in `font`, shown as it is; it is also the accessible name.
    PlainButton(const QString& title, const QFont& font, QWidget* parent = nullptr);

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
    explicit PlainButton(QWidget* parent);

    std::string name;
    double symbolPoints = 0;
    Ink ink = nullptr;
    QSize frame;
    double backdropOpacity = 0;
    double backdropRadius = 0;
};

}  // namespace vantrel::views
