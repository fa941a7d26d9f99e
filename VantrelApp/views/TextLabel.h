#pragma once
// A text as it is (never markup), wrapped at the width it gets, anywhere in
// a word when a word alone is too long, and cut with an ellipsis after
// `maxLines` lines. It asks for no width of its own, so no name however
// long can widen the panel.

#include <QColor>
#include <QStringList>
#include <QWidget>

namespace vantrel::views {

class TextLabel : public QWidget {
    Q_OBJECT
public:
    explicit TextLabel(QWidget* parent = nullptr);
    TextLabel(const QFont& font, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return content; }
    // The colour of the text; an invalid colour draws in the palette's text colour.
    void setColour(const QColor& colour);
    QColor colour() const { return tint; }
    // 0: as many lines as the text needs.
    void setMaxLines(int lines);
    int maxLines() const { return lineLimit; }
    void setAlignment(Qt::Alignment alignment);
    // Extra space between lines, in points.
    void setLineSpacing(double points);
    // Whether the whole text fits in the lines it may take at its width.
    bool isTruncated() const;
    // Whether the user may select the text with the mouse (a drag; a double
    // click takes all) or, once it has the focus, the keyboard (Ctrl+A,
    // Shift with the arrows), and copy it (Ctrl+C). Never editable. A line cut
    // with an ellipsis selects to the end of the whole text, so what is
    // copied is always the text as it is.
    void setSelectable(bool selectable);
    bool isSelectable() const { return selectable; }
    QString selectedText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    // A label has no focus of its own; a page's heading is given it when the page opens.
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Lines {
        QStringList texts;  // what each shown line draws
        QList<int> starts;  // where each line begins in the text
        QList<int> lengths;  // how much of the text each line holds
        bool truncated = false;
        int lineHeight = 0;
    };
    // The lines at `width`, laid out once per text, font and width: layouts
    // ask for heights again and again, and laying out a long name that has
    // no place to break takes long.
    const Lines& layoutLines(int width) const;
    Lines computeLines(int width) const;
    void forgetLayout();
    // The text position under `point`, and the left edge of a line as drawn.
    int positionAt(QPointF point) const;
    qreal lineLeft(const Lines& lines, int line) const;
    void copySelection() const;

    QString content;
    QColor tint;
    int lineLimit = 0;
    Qt::Alignment align = Qt::AlignLeading;
    double spacing = 0;
    struct CachedLines {
        int width = -1;
        Lines lines;
    };
    mutable CachedLines cache[2];
    mutable int nextCacheSlot = 0;
    mutable int widestLine = -1;
    bool selectable = false;
    int anchor = 0;  // the selection, as positions in the text
    int cursor = 0;
};

}  // namespace vantrel::views
