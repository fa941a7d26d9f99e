// Names a drive or a process brings, at their worst: markup, line breaks,
// control characters, bytes that are not UTF-8, direction overrides and
// names of ten thousand characters, through the whole panel with a refused
// ejection unfolded. They must read as the text they are and leave the
// panel 440 points wide with every piece inside its parent.

#include "CardTesting.h"

#include "views/DiagnosisView.h"
#include "views/DriveCard.h"
#include "views/OpenFileRow.h"
#include "views/SupportIconButton.h"
#include "views/TextLabel.h"
#include "views/VantrelView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QScrollArea>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <memory>

namespace vantrel::testing {
namespace {

using views::VantrelView;

struct HostileName {
    const char* what;
    std::string name;
};
void PrintTo(const HostileName& c, std::ostream* out) { *out << c.what; }

std::string repeated(const std::string& piece, size_t length) {
    std::string text;
    while (text.size() < length) text += piece;
    text.resize(length);
    return text;
}

const HostileName hostileNames[] = {
    {"markup", "<b>x</b> &amp; <img src=x> <a href=\"y\">z</a>"},
    {"line breaks", "first\nsecond\r\nthird\u2028fourth\u2029fifth"},
    {"control characters", "tab\tbell\x07" "esc\x1b[31mred\x01 del\x7f"},
    {"backslash and quotes", "a\\b \"q\" 'r' `s` $t %@ %d %1$@"},
    {"invalid UTF-8", "bad\xff\xfe byte \xc3 cut \xed\xa0\x80 surrogate"},
    {"direction overrides", "\u202egnp.exe\u202c \u2067isolated\u2069 \u200f"},
    {"combining marks", repeated("a\u0301\u0302\u0303\u0304\u0305\u0306\u0307", 2000)},
    {"ten thousand characters", repeated("W", 10000)},
    {"ten thousand with spaces", repeated("wide name ", 10000)},
};

class HostileText : public ViewFixture, public ::testing::WithParamInterface<HostileName> {
protected:
    std::unique_ptr<VantrelView> view;

    void TearDown() override { view.reset(); }

    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

// The text a tooltip shows.
QString shownToolTip(const QWidget* widget) {
    QTextDocument tip;
    tip.setHtml(widget->toolTip());
    return tip.toPlainText();
}

// Each line break of `text` as one line feed.
QString lineBreaksAsFeeds(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QChar lineBreak : {QChar(u'\r'), QChar(0x2028), QChar(0x2029)}) text.replace(lineBreak, QChar(u'\n'));
    return text;
}

// Every visible widget under `root` lies inside its parent; returns the
// first that does not, by class and name.
std::string firstOutside(const QWidget* root) {
    for (const QWidget* child : root->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(root) || !child->parentWidget() || child->isWindow()) continue;
        const QRect inParent = child->geometry();
        if (inParent.left() < 0 || inParent.right() >= child->parentWidget()->width())
            return std::string(child->metaObject()->className()) + " '" + child->objectName().toStdString() + "' at " +
                   std::to_string(inParent.left()) + ".." + std::to_string(inParent.right()) + " in " +
                   std::to_string(child->parentWidget()->width());
    }
    return {};
}

TEST_P(HostileText, ShownAsTypedInsideA440PointPanel) {
    const std::string& hostile = GetParam().name;
    // A name in a path has no slash of its own; a label or a command may.
    std::string entry = hostile;
    std::replace(entry.begin(), entry.end(), '/', '|');
    Drive drive = makeDrive("disk6", {hostile});
    Drive other = makeDrive("disk7", {"Plain"});
    listed({drive, other});
    const std::string program = "/usr/bin/" + entry;
    OpenFile file(ProcessIdentity{88, 501, program, 1000, 0}, 88, hostile, 501, "3", "w", "REG",
                  "/Volumes/" + entry + "/" + entry, 10);
    const Diagnosis refusal(EjectionFailure{88, program, "dissented by PID 88"}, {file}, true, hostile,
                            ProcessIdentity{88, 501, program, 1000, 0}, false);
    model->diagnoses.update([&](auto& map) { map[drive.id()] = refusal; });
    model->visibleDiagnoses.update([&](auto& ids) { ids.insert(drive.id()); });
    model->expanded.update([&](auto& ids) { ids.insert(drive.id()); });
    model->error = "Could not eject " + hostile;

    view = std::make_unique<VantrelView>(*model);
    view->setPalette(light);
    view->show();
    settle();

    EXPECT_EQ(view->width(), VantrelView::panelWidth);
    QWidget* content = view->scrollArea()->widget();
    EXPECT_LE(content->width(), view->scrollArea()->viewport()->width());
    EXPECT_EQ(firstOutside(view.get()), "");

    // Shown with its direction controls written out and put in an isolate.
    const QString shown = views::shown(hostile);
    const auto cards = view->cards();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0]->nameLabel()->text(), shown);
    EXPECT_EQ(views::toolTipText(cards[0]->finderButton()), key("drive.openInFinder", {hostile}));
    ASSERT_NE(cards[0]->diagnosisView(), nullptr);
    const auto* diagnosis = cards[0]->diagnosisView();
    EXPECT_EQ(diagnosis->headlineLabel()->text(), key("diagnosis.blockedBy", {entry}));
    EXPECT_EQ(diagnosis->primaryFileName()->text(), views::shown(entry));
    const auto rows = diagnosis->fileRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(views::toolTipText(rows[0]), views::shown(file.path));
    EXPECT_EQ(rows[0]->programLabel()->text(), shown);

    // Nothing is drawn as markup: no rich-text label, and every tooltip
    // reads as the text it was given.
    for (const QLabel* label : view->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    for (const QWidget* widget : view->findChildren<QWidget*>()) {
        if (widget->toolTip().isEmpty()) continue;
        EXPECT_EQ(shownToolTip(widget), lineBreaksAsFeeds(views::toolTipText(widget)))
            << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    }

    // The settings page names the drive in full and stays as wide as the panel.
    model->settingsDriveID = drive.id();
    settle();
    EXPECT_EQ(view->width(), VantrelView::panelWidth);
    EXPECT_EQ(firstOutside(view.get()), "");
}

TEST(HostileTooltip, ReadsAsTheTextItIs) {
    QWidget widget;
    for (const QString& text :
         {QStringLiteral("<b>x</b> &amp; &lt;"), QStringLiteral("two  spaces and\ta tab"),
          QStringLiteral("first line\nsecond line"), QStringLiteral("  leading and trailing  "),
          QStringLiteral("windows\r\nline\u2028separator")}) {
        views::setToolTipText(&widget, text);
        EXPECT_EQ(shownToolTip(&widget), lineBreaksAsFeeds(text));
        EXPECT_EQ(views::toolTipText(&widget), text);
    }
}

// Whether the characters from `from` on are laid out left to right in a
// left-to-right line.
bool readsLeftToRight(const QString& text, qsizetype from) {
    QTextLayout layout(text, views::font(13));
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    // The isolates around a name take no room: only the characters drawn count.
    auto drawn = [&](qsizetype i) { return text[i] != QChar(0x2068) && text[i] != QChar(0x2069); };
    for (qsizetype i = from; i + 1 < text.size(); ++i)
        if (drawn(i) && line.cursorToX(static_cast<int>(i)) >= line.cursorToX(static_cast<int>(i + 1))) return false;
    return true;
}

// Names with direction controls, as a drive label, a volume, a file and a
// program bring them: each must read, in the panel and to a screen reader,
// as the characters it holds in their order, and leave the sentence around
// it in its own.
TEST(HostileDirection, ANameCannotReorderItselfOrTheSentenceAroundIt) {
    const QString plain = views::text("drive.openInFinder", {std::string("X")});
    const QString after = plain.mid(plain.indexOf(QLatin1Char('X')) + 1);
    ASSERT_FALSE(after.trimmed().isEmpty());
    const struct {
        const char* name;
        const char* reads;  // what the user must see, in this order
    } cases[] = {
        {"\u202Elive", "<U+202E>live"},
        {"\u202Egnp.exe", "<U+202E>gnp.exe"},
        {"\u202Bembedded", "<U+202B>embedded"},
        {"\u2069\u202Eclosed early", "<U+2069><U+202E>closed early"},
        {"\u2067\u202Eleft open", "<U+2067><U+202E>left open"},
        {"\u2066\u2069\u2069\u202Eone too many", "<U+2066><U+2069><U+2069><U+202E>one too many"},
        {"photo\u200F.jpg", "photo<U+200F>.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reads);
        // Alone, as a card or a file row shows it.
        QString alone = views::shown(c.name);
        EXPECT_TRUE(readsLeftToRight(alone, 0)) << alone.toStdString();
        EXPECT_EQ(alone.remove(QChar(0x2068)).remove(QChar(0x2069)), QString::fromUtf8(c.reads));
        // In a sentence, as the accessible names and tooltips have it.
        const QString sentence = views::text("drive.openInFinder", {c.name});
        ASSERT_TRUE(sentence.endsWith(after)) << sentence.toStdString();
        EXPECT_TRUE(readsLeftToRight(sentence, 0)) << sentence.toStdString();
        QString bare = sentence;
        bare.remove(QChar(0x2068)).remove(QChar(0x2069));
        EXPECT_EQ(bare, QString(plain).replace(QLatin1Char('X'), QString::fromUtf8(c.reads)));
    }
    // A right-to-left name reads in its own direction and leaves the sentence's to it.
    const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD";
    const QString sentence = views::text("drive.openInFinder", {hebrew});
    EXPECT_TRUE(readsLeftToRight(sentence, sentence.size() - after.size())) << sentence.toStdString();
    // Names without direction of their own are put in as they are.
    EXPECT_EQ(views::text("drive.openInFinder", {std::string("CAMERA")}),
              QString(plain).replace(QLatin1Char('X'), QStringLiteral("CAMERA")));
}

// The same names where the panel and the desktop show them: the card, the
// refusal's file and program, the open-files list, the banner, the
// notification, and the accessible names built from them.
class HostileDirectionInPanel : public ViewFixture {};

TEST_F(HostileDirectionInPanel, EveryPlaceANameIsShownWritesItsControlsOut) {
    const std::string name = "\u202Elive";
    const QString reads = QStringLiteral("<U+202E>live");
    Drive drive = makeDrive("disk6", {name});
    listed({drive});
    OpenFile file(ProcessIdentity{88, 501, "/usr/bin/" + name, 1000, 0}, 88, name, 501, "3", "w", "REG",
                  "/Volumes/" + name + "/" + name, 10);
    const Diagnosis refusal(EjectionFailure{88, "/usr/bin/" + name, "dissented"}, {file}, true, name,
                            ProcessIdentity{88, 501, "/usr/bin/" + name, 1000, 0}, false);
    model->diagnoses.update([&](auto& map) { map[drive.id()] = refusal; });
    model->visibleDiagnoses.update([&](auto& ids) { ids.insert(drive.id()); });
    model->expanded.update([&](auto& ids) { ids.insert(drive.id()); });
    model->success = L10n::text("ejection.safeToRemove", {name});

    auto view = std::make_unique<VantrelView>(*model);
    view->show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Every text the panel shows and every accessible name: the override
    // written out wherever the name appears, and never left in.
    int named = 0;
    for (QWidget* widget : view->findChildren<QWidget*>()) {
        QStringList texts{widget->accessibleName(), widget->accessibleDescription(), views::toolTipText(widget)};
        if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
        if (auto* label = qobject_cast<views::TextLabel*>(widget)) texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
        if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget))
            texts << accessible->text(QAccessible::Name) << accessible->text(QAccessible::Description);
        for (const QString& text : texts) {
            EXPECT_FALSE(text.contains(QChar(0x202E))) << widget->metaObject()->className() << ": " << text.toStdString();
            if (text.contains(reads)) ++named;
        }
    }
    EXPECT_GE(named, 8) << "the name is shown in fewer places than the panel has for it";
}

INSTANTIATE_TEST_SUITE_P(Views, HostileText, ::testing::ValuesIn(hostileNames),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace vantrel::testing
