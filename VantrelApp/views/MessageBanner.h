#pragma once
// A message above the page: a tinted symbol, the text over as many lines as
// it needs, and a close button, on a faint background of the tint.

#include <QWidget>
#include <functional>
#include <string>

namespace vantrel::views {

class PlainButton;
class SymbolView;
class TextLabel;

class MessageBanner : public QWidget {
    Q_OBJECT
public:
    using Tint = QColor (*)(const QPalette&);

    MessageBanner(const QString& text, const std::string& symbol, Tint tint, std::function<void()> dismiss,
                  QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    PlainButton* closeButton() const { return close; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyColours();

    Tint tint;
    SymbolView* symbol;
    TextLabel* label;
    PlainButton* close;
};

}  // namespace vantrel::views
