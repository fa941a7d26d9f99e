#pragma once
// The drive list without drives: a card symbol, a title (the last ejection
// went well, or there is simply nothing) and how to make a drive appear.

#include <QWidget>

namespace vantrel::views {

class SymbolView;
class TextLabel;

class EmptyState : public QWidget {
    Q_OBJECT
public:
    explicit EmptyState(bool hasSuccess, QWidget* parent = nullptr);
    void setHasSuccess(bool hasSuccess);
    QString title() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    SymbolView* symbol;
    TextLabel* titleLabel;
    TextLabel* explanation;
};

}  // namespace vantrel::views
