// The panel without a mouse and without sight, off screen: the Tab order in
// reading order whatever the widgets' age, Return, the focus moving with the
// pages, a focus ring on every control in both appearances, and what the
// accessibility tree says (names, roles, states, no markup, nothing
// decorative).

#include "CardTesting.h"
#include "views/CardSettingsView.h"
#include "views/DiagnosisView.h"
#include "views/ActionButton.h"
#include "views/DriveCard.h"
#include "views/LabelButton.h"
#include "views/PlainButton.h"
#include "views/PreferencesView.h"
#include "views/SupportIconButton.h"
#include "views/Symbols.h"
#include "views/TextLabel.h"
#include "views/VantrelView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QKeyEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>

namespace vantrel::testing {
namespace {

using views::DriveCard;
using views::VantrelView;

// Keyboard tests drive a whole panel. Keys are sent to whatever has focus, and every comparison
// goes through accessible names, so a failure lists what a reader would hear.
class Keyboard : public ViewFixture {
protected:
    std::unique_ptr<VantrelView> view;

    // The panel is destroyed in TearDown, so it never lingers into the next test.
    void TearDown() override { view.reset(); }

    // The panel on the sample drives (a card held by the preview, an idle
    // one), or on `drives` listed by a regular model, shown and active.
    void open(bool preview, const std::vector<Drive>& drives = {}, bool dark = false) {
        // The old panel is dropped before makeModel replaces the model it was built on, so it
        // never outlives that model.
        view.reset();
        makeModel(preview);
        // A preview model brings its own sample drives. Only a regular model gets the given drives
        // listed.
        if (!preview) listed(drives);
        view = std::make_unique<VantrelView>(*model);
        view->setPalette(views::appearancePalette(dark));
        view->show();
        view->activateWindow();
        // The panel is activated and made the active window so that focus and key events reach it
        // even off screen.
        QApplication::setActiveWindow(view.get());
        settle();
    }
    void settle() {
        // Two passes of event processing: events posted while the first pass is handled run in the
        // second.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void press(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The press goes to the focused widget, or to the panel when nothing has focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : view.get();
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, code, modifiers);
        // The focus widget is looked up again for the release, because handling the press, for
        // example Return opening a page, may have moved the focus.
        QCoreApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : view.get(), &release);
        settle();
    }
    static QString nameOf(QWidget* widget) { return widget ? accessible(widget, QAccessible::Name) : "<none>"; }
    QStringList names(const std::vector<QWidget*>& widgets) const {
        QStringList result;
        for (QWidget* widget : widgets) result << nameOf(widget);
        return result;
    }
    QString focused() const { return nameOf(QApplication::focusWidget()); }
};

TEST_F(Keyboard, TabGoesThroughHeaderCardsAndFooterInReadingOrderAndAround) {
    open(true);
    // Details closed and opened again are made anew, after the next card: Tab still meets them in their card.
    const Drive nikon = model->drives().at(0);
    // Closing and reopening the first drive's details makes them anew. The expected order still
    // has them inside the first card, before the second card.
    model->toggleDiagnosis(nikon);
    settle();
    model->toggleDiagnosis(nikon);
    settle();
    // Reading order: the two header controls, then the first card, then the second card's four
    // controls, then the footer's quit and eject-all.
    const QStringList expected{
        key("drive.refresh"), key("app.settingsHint", {L10n::appName()}),
        key("ejection.retryNamed", {std::string("NIKON")}), key("diagnosis.hideDriveBlocker", {std::string("NIKON")}),
        key("drive.openInFinder", {std::string("NIKON")}), key("drive.settings", {std::string("NIKON")}),
        // The held file's name, to be copied: a stop of its own.
        QStringLiteral("DSCN1612.MP4"),
        key("quickLook.closeAndEjectDrive", {std::string("NIKON")}),
        key("access.showDriveFiles", {std::string("NIKON")}), key("ejection.waitAndEjectDrive", {std::string("NIKON")}),
        key("ejection.ejectDrive", {model->drives().at(1).name}),
        key("access.showDriveFiles", {model->drives().at(1).name}),
        key("drive.openInFinder", {model->drives().at(1).name}), key("drive.settings", {model->drives().at(1).name}),
        key("app.quit"), key("ejection.all")};
    ASSERT_EQ(names(view->tabOrder()), expected);

    // The panel opens on the first card's main action, with its ring showing.
    view->focusFirstControl();
    // The first focus is expected[2], the first card's main action, and the window's
    // keyboard-focus flag makes its ring visible.
    EXPECT_EQ(focused(), expected[2]);
    EXPECT_TRUE(view->window()->testAttribute(Qt::WA_KeyboardFocusChange));
    QStringList walked;
    for (int i = 0; i < expected.size(); ++i) {
        press(Qt::Key_Tab);
        walked << focused();
    }
    // Starting on index 2, one press per stop visits 3 to the end and then wraps to 0, 1 and 2.
    // For 16 stops the walk is mid(3) followed by mid(0, 3).
    QStringList around = expected.mid(3) + expected.mid(0, 3);
    EXPECT_EQ(walked, around);
    // Backtab from expected[2], where the full walk ended, lands on expected[1].
    press(Qt::Key_Backtab);
    EXPECT_EQ(focused(), expected[1]);
    EXPECT_FALSE(view->scrollArea()->focusPolicy() & Qt::TabFocus) << "the scroll area is no stop of its own";
}

TEST_F(Keyboard, ReturnPressesAndThePagesMoveTheFocusAndGiveItBack) {
    open(true);
    DriveCard* card = view->cards().at(0);
    card->settingsButton()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focused(), key("drive.settings", {std::string("NIKON")}));

    // Return opens the drive's settings; the focus is on the page's heading, Tab goes on from there.
    press(Qt::Key_Return);
    ASSERT_NE(view->settingsPage(), nullptr);
    // Return on the settings button opens the page with the focus on its heading. Back heads the
    // page's Tab order.
    EXPECT_EQ(QApplication::focusWidget(), view->settingsPage()->headingLabel());
    EXPECT_EQ(view->tabOrder().front(), view->backButton()) << "Back comes first on a sub-page";
    press(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), view->settingsButton());

    // Closing it (Escape asks for this) gives the focus back to the button that opened it.
    EXPECT_TRUE(view->closeSubpage());
    settle();
    EXPECT_EQ(view->settingsPage(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), card->settingsButton());
    EXPECT_FALSE(view->closeSubpage()) << "on the list, Escape is the panel's";

    // Enter on the keypad presses as Return does: the gear opens the preferences, Back closes them.
    view->settingsButton()->setFocus(Qt::TabFocusReason);
    // The keypad's Enter carries KeypadModifier, and must press the gear just as Return does.
    press(Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_NE(view->preferencesPage(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), view->preferencesPage()->headingLabel());
    view->backButton()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    EXPECT_EQ(view->preferencesPage(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), view->settingsButton());

    // A disclosure pressed with Return keeps the focus while its name and state change.
    card->disclosureButton()->setFocus(Qt::TabFocusReason);
    // In the preview the first card starts open, so Return closes it. The name turns to
    // showDriveBlocker and the state to collapsed, while the focus stays on the same button.
    press(Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), card->disclosureButton());
    EXPECT_EQ(focused(), key("diagnosis.showDriveBlocker", {std::string("NIKON")}));
    QAccessibleInterface* disclosure = QAccessible::queryAccessibleInterface(card->disclosureButton());
    EXPECT_TRUE(disclosure->state().expandable);
    EXPECT_TRUE(disclosure->state().collapsed);
    EXPECT_FALSE(disclosure->state().expanded);
}

// Whether `widget` looks different with the keyboard focus than without.
bool ringShows(QWidget* widget) {
    // The widget is grabbed twice: without focus and without the keyboard flag, then with Tab
    // focus and the flag. It counts as showing a ring only if the two images differ and the focus
    // can be cleared again.
    QWidget* window = widget->window();
    window->setAttribute(Qt::WA_KeyboardFocusChange, false);
    widget->clearFocus();
    const QImage plain = widget->grab().toImage();
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    widget->setFocus(Qt::TabFocusReason);
    const QImage focused = widget->grab().toImage();
    widget->clearFocus();
    return widget->hasFocus() == false && plain != focused;
}

// Each Tab stop of three pages is checked in both appearances. Requiring at least four stops keeps
// the check from passing on an empty page.
TEST_F(Keyboard, EveryControlShowsTheKeyboardFocusInBothAppearances) {
    const Drive writable = makeDrive("disk4", {"CARD"});
    struct Case {
        const char* page;
        bool preview;
        std::function<void(AppModel&)> go;
    };
    // Each case's go() changes the model after open(). The settings case captures the drive by
    // reference, which lives for the whole test.
    const Case cases[] = {
        {"the drive list, refused and idle", true, [](AppModel&) {}},
        {"a drive's settings", false, [&](AppModel& m) { m.settingsDriveID = writable.id(); }},
        {"the preferences", false, [](AppModel& m) { m.showPreferences = true; }},
    };
    for (const bool dark : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.page) + (dark ? ", dark" : ", light"));
            open(c.preview, {writable}, dark);
            c.go(*model);
            settle();
            const auto controls = view->tabOrder();
            ASSERT_GE(controls.size(), 4u);
            QStringList without;
            for (QWidget* control : controls)
                if (!ringShows(control)) without << nameOf(control) + " (" + control->metaObject()->className() + ")";
            EXPECT_EQ(without, QStringList()) << "controls without a visible focus ring";
        }
    }
}

// Markup a reader would speak: a tag or an entity.
const QRegularExpression markup(QStringLiteral("<\\s*/?\\s*[A-Za-z!][^>]*>|&(#\\d+|#x[0-9A-Fa-f]+|[A-Za-z]+);"));

// The first five lists collect descriptions of offending elements and must stay empty. The last
// three gather heading, alert and group names for comparison.
struct TreeFacts {
    QStringList unnamedFocusable, markedUp, silentLeaves, decorative, labelsWithoutText;
    QStringList headings, alerts, groups;
};

void walk(QAccessibleInterface* element, TreeFacts& facts) {
    // An invisible element is skipped together with its whole subtree.
    if (!element || element->state().invisible) return;
    const QString name = element->text(QAccessible::Name);
    const QString description = element->text(QAccessible::Description);
    const QString where = name + " [" + element->object()->metaObject()->className() + "]";
    if (element->state().focusable && name.trimmed().isEmpty()) facts.unnamedFocusable << where;
    if (markup.match(name).hasMatch() || markup.match(description).hasMatch()) facts.markedUp << where;
    // A symbol view that reaches the tree at all counts as decoration a reader would meet.
    if (qobject_cast<views::SymbolView*>(element->object())) facts.decorative << where;
    const QAccessible::Role role = element->role();
    // A scroll bar speaks through its value (where the page is), not a name.
    if (element->childCount() == 0 && name.trimmed().isEmpty() && role != QAccessible::StaticText &&
        role != QAccessible::ScrollBar)
        facts.silentLeaves << where;
    // For text roles, the text interface's content must be empty exactly when the name is empty,
    // so what is read and what is named agree.
    if (role == QAccessible::StaticText || role == QAccessible::Heading || role == QAccessible::AlertMessage) {
        QAccessibleTextInterface* text = element->textInterface();
        if (!text || text->text(0, text->characterCount()).isEmpty() != name.isEmpty()) facts.labelsWithoutText << where;
    }
    if (role == QAccessible::Heading) facts.headings << name;
    if (role == QAccessible::AlertMessage) facts.alerts << name;
    if (role == QAccessible::Grouping) facts.groups << name;
    // Children are walked depth-first in order, so headings and alerts come out in the order
    // expected by the cases.
    for (int i = 0; i < element->childCount(); ++i) walk(element->child(i), facts);
}

TEST_F(Keyboard, TheTreeNamesEveryControlPlainlyAndLeavesDecorationOut) {
    const Drive drive = makeDrive("disk4", {"CARD"});
    struct Case {
        const char* page;
        bool preview;
        std::function<void(AppModel&)> go;
        QStringList headings;
        QStringList alerts;
        int groups;
    };
    // Expected groups: 2 on the sample drives, 1 on the error page, 0 on the settings and
    // preferences pages.
    const Case cases[] = {
        {"the sample drives", true, [](AppModel&) {}, {views::qt(L10n::appName())},
         {key("quickLook.videoBlockedEjection")}, 2},
        {"a drive's settings", false, [&](AppModel& m) { m.settingsDriveID = drive.id(); },
         {views::qt(L10n::appName()), "CARD", key("spotlight.settings"), key("trash.title")}, {}, 0},
        {"the preferences", false, [](AppModel& m) { m.showPreferences = true; },
         {views::qt(L10n::appName()), key("app.settings")}, {}, 0},
        {"an error", false, [](AppModel& m) { m.error = "The drive is busy."; }, {views::qt(L10n::appName())},
         {"The drive is busy."}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        open(c.preview, {drive});
        c.go(*model);
        settle();
        TreeFacts facts;
        walk(QAccessible::queryAccessibleInterface(view.get()), facts);
        EXPECT_EQ(facts.unnamedFocusable, QStringList());
        EXPECT_EQ(facts.markedUp, QStringList());
        EXPECT_EQ(facts.silentLeaves, QStringList());
        EXPECT_EQ(facts.decorative, QStringList());
        EXPECT_EQ(facts.labelsWithoutText, QStringList());
        EXPECT_EQ(facts.headings, c.headings);
        EXPECT_EQ(facts.alerts, c.alerts);
        EXPECT_EQ(facts.groups.size(), c.groups);
    }
}

TEST_F(Keyboard, DisabledActionsKeepTheirNameAndSayWhy) {
    open(true);
    model->showPreferences = true;
    settle();
    QCheckBox* toggle = view->preferencesPage()->loginToggle();
    // In the preview the login toggle is disabled. It keeps its name, and its description gives
    // the reason.
    ASSERT_FALSE(toggle->isEnabled());
    EXPECT_EQ(accessible(toggle, QAccessible::Name), key("login.openAtLogin", {L10n::appName()}));
    EXPECT_EQ(accessible(toggle, QAccessible::Description), key("preview.unavailable"));
}

TEST_F(Keyboard, ACardThatEjectsIsBusyAndTheOthersSayWhyTheyWait) {
    open(false, {makeDrive("disk4", {"CARD"}), makeDrive("disk5", {"USB"})});
    model->activity = "Ejecting\u2026";
    model->busyID = model->drives().at(0).id();
    settle();
    DriveCard* busy = view->cards().at(0);
    DriveCard* other = view->cards().at(1);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(busy)->state().busy);
    // The busy card's description begins with the activity text. The waiting card's eject button
    // has exactly that text as its description.
    EXPECT_TRUE(accessible(busy, QAccessible::Description).startsWith(QStringLiteral("Ejecting\u2026")));
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(other)->state().busy);
    ASSERT_FALSE(other->ejectButton()->available());
    EXPECT_EQ(accessible(other->ejectButton(), QAccessible::Name), key("ejection.ejectDrive", {std::string("USB")}));
    EXPECT_EQ(accessible(other->ejectButton(), QAccessible::Description), QStringLiteral("Ejecting\u2026"));
    // Unavailable, yet a Tab stop, so its reason can be heard; announced as
    // disabled, and neither Return, Space nor the reader's action presses it.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(other->ejectButton())->state().disabled);
    const auto stops = view->tabOrder();
    EXPECT_NE(std::find(stops.begin(), stops.end(), other->ejectButton()), stops.end());
    QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(other->ejectButton())->actionInterface();
    // Either the button has no action interface, or that interface offers no press action.
    EXPECT_TRUE(!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    int clicks = 0;
    // Every click is counted, so that Return and Space on the focused but unavailable button can
    // be shown to fire none.
    QObject::connect(other->ejectButton(), &QAbstractButton::clicked, [&clicks] { ++clicks; });
    other->ejectButton()->setFocus(Qt::TabFocusReason);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), other->ejectButton());
    press(Qt::Key_Return);
    press(Qt::Key_Space);
    EXPECT_EQ(clicks, 0);

    // Once the busy id is cleared, the card no longer reports the busy state.
    model->busyID = std::nullopt;
    settle();
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(busy)->state().busy);
}

TEST_F(Keyboard, TheFocusIsNeverLostWhenItsControlGoes) {
    // Each case: the focus on a card's action, then what the model does, and
    // where the focus is after the redraw.
    struct Case {
        const char* name;
        std::size_t focusedCard;
        std::function<void(AppModel&)> change;
        std::function<QWidget*(VantrelView&)> expected;
    };
    // Returns the eject button of the card at the given index, as each case expects.
    auto nameOfCard = [](VantrelView& panel, std::size_t index) { return panel.cards().at(index)->ejectButton(); };
    const std::vector<Case> cases{
        {"the first card goes: the next card's main action", 0,
         [](AppModel& m) { m.drives.update([](auto& list) { list.erase(list.begin()); }); },
         [&](VantrelView& panel) -> QWidget* { return nameOfCard(panel, 0); }},
        {"the last card goes: the page's heading", 1,
         [](AppModel& m) { m.drives.update([](auto& list) { list.pop_back(); }); },
         [](VantrelView& panel) -> QWidget* { return panel.pageHeading(); }},
        {"an operation on its card hides the action: the heading meanwhile", 0,
         [](AppModel& m) {
             m.activity = "Ejecting\u2026";
             m.busyID = m.drives().at(0).id();
         },
         [](VantrelView& panel) -> QWidget* { return panel.pageHeading(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh panel with two drives, so one case's focus or model change
        // cannot carry into the next.
        open(false, {makeDrive("disk4", {"CARD"}), makeDrive("disk5", {"USB"})});
        view->cards().at(c.focusedCard)->ejectButton()->setFocus(Qt::TabFocusReason);
        settle();
        c.change(*model);
        settle();
        EXPECT_EQ(QApplication::focusWidget(), c.expected(*view)) << focused().toStdString();
    }

    // The operation ends with the card still there (refused): the focus goes
    // back to its main action; ended with the card gone: to the next card's.
    for (const bool ejected : {false, true}) {
        SCOPED_TRACE(ejected ? "ejected" : "refused");
        open(false, {makeDrive("disk4", {"CARD"}), makeDrive("disk5", {"USB"})});
        view->cards().at(0)->ejectButton()->setFocus(Qt::TabFocusReason);
        settle();
        model->activity = "Ejecting\u2026";
        model->busyID = model->drives().at(0).id();
        settle();
        // While the operation runs, the focused eject button is hidden and the focus waits on the
        // heading.
        ASSERT_EQ(QApplication::focusWidget(), view->pageHeading());
        model->busyID = std::nullopt;
        if (ejected) model->drives.update([](auto& list) { list.erase(list.begin()); });
        settle();
        ASSERT_EQ(view->cards().size(), ejected ? 1u : 2u);
        // Index 0 is CARD again when refused, and USB after CARD is ejected. Either way the focus
        // lands on that card's eject button.
        EXPECT_EQ(QApplication::focusWidget(), view->cards().at(0)->ejectButton()) << focused().toStdString();
    }
}

}  // namespace
}  // namespace vantrel::testing
