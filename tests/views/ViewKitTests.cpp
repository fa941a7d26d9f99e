/*
 * Tests four behaviours in the views kit. The redraw scheduler should merge change notices into
 * one deferred draw. The text label should wrap, obey line limits and allow selection without
 * editing. The style helpers should keep markup as literal text and pick warning colours by
 * appearance. Deferred work is run by calling processEvents. Widgets are driven with synthesized
 * mouse and key events through send and press. The selection test repeats its checks over three
 * layouts, and SCOPED_TRACE names the layout that failed.
 */
#include "views/RedrawScheduler.h"
#include "views/TextLabel.h"
#include "views/ViewStyle.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <gtest/gtest.h>

namespace vantrel::views {
namespace {

// Adds nothing to Observable, so the scheduler gets a concrete model to watch.
struct Counter : Observable {};

TEST(RedrawScheduler, ManyChangesInOneTurnDrawOnceAfterThem) {
    Counter model;
    int value = 0;
    std::vector<int> seen;
    // The callback records value when it runs, so seen shows whether drawing happened after the
    // changes or at each notice.
    RedrawScheduler scheduler(model, [&] { seen.push_back(value); });
    for (int i = 1; i <= 3; ++i) {
        model.willChange();
        value = i;
    }
    // Three willChange calls in one turn draw nothing synchronously; the next processEvents draws
    // once and records 3, the last value.
    EXPECT_TRUE(seen.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, std::vector<int>{3});
    // A change in a later turn draws again, making seen {3, 4}.
    model.willChange();
    value = 4;
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<int>{3, 4}));
}

TEST(TextLabel, LongTextWrapsWithinItsWidthAndStopsAtItsLines) {
    TextLabel label(font(17, QFont::DemiBold));
    label.setText(QString(300, QChar('W')));  // one word, no place to break
    // A minimum width hint of 0 means the unbreakable word does not force the label wider.
    EXPECT_EQ(label.minimumSizeHint().width(), 0);
    label.setMaxLines(2);
    label.resize(200, label.heightForWidth(200));
    EXPECT_TRUE(label.isTruncated());
    const int line = QFontMetrics(label.font()).height();
    // At most two lines, with one pixel of slack.
    EXPECT_LE(label.heightForWidth(200), 2 * line + 1);
    // A limit of 0 means no limit, so the same word at 200 pixels wraps past five lines.
    label.setMaxLines(0);
    EXPECT_GT(label.heightForWidth(200), 5 * line);
}

void send(QWidget& widget, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    // A move reports NoButton as the changed button, while presses and double clicks report
    // LeftButton; buttons gives the held state.
    QMouseEvent event(type, at, widget.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

void press(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(&widget, &event);
}

// A file name, a path, a program's name: selected with the mouse or the
// keyboard and copied as they are, never edited, never read as markup.
TEST(TextLabel, SelectableTextIsCopiedLiterallyAndNeverEdited) {
    // Tags, an ampersand, a backslash, quotes and an accented letter together, so any escaping or
    // markup parsing would change the text.
    const QString hostile = QStringLiteral("<b>bold</b> & \\x \"q\" /Volumes/NIKON/été.mov");
    struct Case {
        const char* name;
        int maxLines;
        int width;
    } cases[] = {{"one line, cut", 1, 120}, {"wrapped", 0, 120}, {"wide", 0, 900}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TextLabel label(font(12));
        label.setMaxLines(c.maxLines);
        label.setText(hostile);
        label.resize(c.width, label.heightForWidth(c.width));
        EXPECT_TRUE(label.selectedText().isEmpty());
        label.setSelectable(true);
        EXPECT_EQ(label.focusPolicy(), Qt::StrongFocus) << "Tab or a click gives it the keyboard";

        // A drag from the first character's left over the beginning of the first line.
        const int line = QFontMetrics(label.font()).height();
        // The width of "<b>b" in the label's font, so a drag from 0 to here should select exactly
        // those four characters.
        const qreal fourChars = QFontMetricsF(label.font()).horizontalAdvance(hostile.left(4));
        send(label, QEvent::MouseButtonPress, QPointF(0, line / 2.0), Qt::LeftButton);
        send(label, QEvent::MouseMove, QPointF(fourChars, line / 2.0), Qt::LeftButton);
        EXPECT_EQ(label.selectedText(), QStringLiteral("<b>b"));
        // Dragged past the end (a cut line: through its ellipsis) takes all that follows.
        send(label, QEvent::MouseMove, QPointF(c.width + 50, label.height() + 50), Qt::LeftButton);
        EXPECT_EQ(label.selectedText(), hostile);

        // Keyboard: select all, copy; typing changes nothing.
        press(label, Qt::Key_Left, Qt::ShiftModifier);
        // The drag left the cursor at the end, so Shift+Left drops only the last character.
        EXPECT_EQ(label.selectedText(), hostile.chopped(1));
        press(label, Qt::Key_A, Qt::ControlModifier);
        QGuiApplication::clipboard()->clear();
        press(label, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), hostile);
        // A printable key and Backspace must leave the text unchanged.
        press(label, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        press(label, Qt::Key_Backspace);
        EXPECT_EQ(label.text(), hostile);

        // A double click takes all of it.
        send(label, QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton);
        // A single press clears the selection before the double click selects all.
        EXPECT_TRUE(label.selectedText().isEmpty());
        send(label, QEvent::MouseButtonDblClick, QPointF(1, 1), Qt::LeftButton);
        EXPECT_EQ(label.selectedText(), hostile);
    }
}

TEST(ViewStyle, MarkupInTitlesAndTooltipsStaysText) {
    QPushButton button;
    setButtonText(&button, QStringLiteral("<b>A & B</b>"));
    EXPECT_EQ(buttonText(&button), QStringLiteral("<b>A & B</b>"));
    setToolTipText(&button, QStringLiteral("<b>x</b> &amp;"));
    EXPECT_EQ(toolTipText(&button), QStringLiteral("<b>x</b> &amp;"));
    // The stored tooltip holds the escaped tag, so it shows literally while toolTipText returns
    // the original.
    EXPECT_TRUE(button.toolTip().contains(QStringLiteral("&lt;b&gt;")));
}

TEST(ViewStyle, WarningColoursFollowTheAppearance) {
    EXPECT_EQ(amber(appearancePalette(false)), QColor::fromRgbF(0.72f, 0.39f, 0.015f));
    // Light amber is a fixed colour; dark amber equals orange.
    EXPECT_EQ(amber(appearancePalette(true)), orange(appearancePalette(true)));
    EXPECT_EQ(storageCritical(appearancePalette(false)), QColor::fromRgbF(0.76f, 0.16f, 0.14f));
    // The critical storage colour differs between appearances.
    EXPECT_NE(storageCritical(appearancePalette(true)), storageCritical(appearancePalette(false)));
}

}  // namespace
}  // namespace vantrel::views
