#pragma once
// The hint above the drive cards: check what is open first, and wait for
// the ejection to be confirmed before unplugging.

#include <QWidget>

namespace vantrel::views {

class SymbolView;
class TextLabel;

class EjectionHelp : public QWidget {
    Q_OBJECT
public:
    explicit EjectionHelp(QWidget* parent = nullptr);
    TextLabel* firstLine() const { return first; }
    TextLabel* secondLine() const { return second; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    SymbolView* symbol;
    TextLabel* first;
    TextLabel* second;
};

}  // namespace vantrel::views
