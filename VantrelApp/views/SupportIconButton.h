#pragma once
// The small square button of a card's and a file row's secondary actions:
// a symbol on a faint rounded square, its label as tooltip and accessible
// name. The "rectangle.on.rectangle" symbol carries an arrow badge.

#include <QAbstractButton>
#include <functional>
#include <string>

namespace vantrel::views {

class SupportIconButton : public QAbstractButton {
    Q_OBJECT
public:
    SupportIconButton(const std::string& symbol, const QString& label, const QString& identifier,
                      std::function<void()> action, QWidget* parent = nullptr);
    const std::string& symbol() const { return name; }
    void setLabel(const QString& label);
    bool hasBadge() const { return name == "rectangle.on.rectangle"; }
    QSize sizeHint() const override { return {34, 34}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string name;
};

}  // namespace vantrel::views
