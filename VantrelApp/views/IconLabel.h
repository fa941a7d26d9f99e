#pragma once
// A symbol before a text, both in one colour, the symbol centred on the
// first line of the text. The text wraps like a TextLabel.

#include <QWidget>
#include <string>

namespace vantrel::views {

class SymbolView;
class TextLabel;

class IconLabel : public QWidget {
    Q_OBJECT
public:
    IconLabel(const std::string& symbol, const QFont& font, QWidget* parent = nullptr);

    void setSymbol(const std::string& symbol);
    const std::string& symbol() const;
    void setText(const QString& text);
    const QString& text() const;
    void setColour(const QColor& colour);
    QColor colour() const;
    void setMaxLines(int lines);
    // Leading (the default) or trailing: where the pair sits in a wider frame.
    void setTrailing(bool trailing);

    TextLabel* textLabel() const { return label; }
    SymbolView* symbolView() const { return icon; }

private:
    SymbolView* icon;
    TextLabel* label;
};

}  // namespace vantrel::views
