// The panel on a model with fakes: which page shows, the banners, the
// header and footer states, the cards kept by drive id, and the width.

#include "ModelFixture.h"
#include "ports/LoginItems.h"
#include "views/CardSettingsView.h"
#include "views/DriveCard.h"
#include "views/EjectionHelp.h"
#include "views/EmptyState.h"
#include "views/LabelButton.h"
#include "views/MessageBanner.h"
#include "views/PlainButton.h"
#include "views/PreferencesView.h"
#include "views/ProgressSpinner.h"
#include "views/RedrawScheduler.h"
#include "views/TextLabel.h"
#include "views/VantrelView.h"
#include "views/ViewStyle.h"

#include <QCoreApplication>
#include <QImage>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vantrel::testing {
namespace {

using views::VantrelView;

class PanelTest : public ModelFixture {
protected:
    // Each test starts with a panel already built on the fixture's model, given the palette from
    // appearancePalette(false), shown and settled; TearDown destroys that panel.
    std::unique_ptr<VantrelView> view;

    void SetUp() override {
        ModelFixture::SetUp();
        open();
    }
    void TearDown() override { view.reset(); }

    // The panel is built on whatever model the fixture holds at the time, so tests that call
    // makeModel must call open again afterwards. Settling here means the first redraw has run
    // before any test inspects the panel.
    void open() {
        view = std::make_unique<VantrelView>(*model);
        view->setPalette(views::appearancePalette(false));
        view->show();
        settle();
    }
    // A preview model behind a new panel.
    void openPreview() {
        // The old panel was built on the current model, so it is dropped before makeModel(true)
        // sets up the preview model and open builds a new panel on it.
        view.reset();
        makeModel(true);
        open();
    }
    // The model has listed `drives` and the panel shows them.
    void listed(const std::vector<Drive>& drives) {
        ModelFixture::listed(drives);
        settle();
    }
    // Lets queued redraws and layouts happen.
    void settle() {
        // There are two passes because the first delivers the deferred redraw, and the second
        // handles the layout requests that this redraw may post.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // isVisibleTo asks whether the widget would be visible while the panel is shown, whatever the
    // window's state on screen. A null pointer, as returned for a page that is not open, counts as
    // not shown.
    bool shown(const QWidget* widget) const { return widget && widget->isVisibleTo(view.get()); }
    // The assertions stop a test from passing by clicking a hidden or disabled button. A fatal
    // failure inside this helper ends only the helper, so the test itself keeps running.
    void click(QAbstractButton* button) {
        ASSERT_TRUE(shown(button));
        ASSERT_TRUE(button->isEnabled());
        button->click();
        settle();
    }
    // The page under the error banner.
    QWidget* page() const {
        // The order matches the panel's precedence: preferences over drive settings over the list,
        // as the "preferences over settings" case checks.
        if (view->preferencesPage()) return view->preferencesPage();
        if (view->settingsPage()) return view->settingsPage();
        return view->listPage();
    }
    // The y coordinate is taken in the panel's coordinates, so widgets under different parents can
    // be compared by height on screen.
    int top(const QWidget* widget) const { return widget->mapTo(view.get(), QPoint(0, 0)).y(); }
};

// These are the three pages the panel can show, one at a time.
enum class Page { list, settings, preferences };

struct PageCase {
    const char* name;
    bool showPreferences;
    // When neither drive flag is set, the case clears settingsDriveID.
    bool settingsDrive;  // the settings page names a listed drive
    bool settingsDriveGone;  // it names a drive no longer listed
    Page page;
    // This field says whether the header's back button should be visible.
    bool back;
};

// The table maps the two model fields to the page shown. A settings id for a drive that is not
// listed falls back to the list without a back button. Every case also checks the fixed width of
// 440 and a height equal to the model's panelHeight rounded to the nearest integer.
TEST_F(PanelTest, ModelChoosesThePageTheBackButtonAndTheHeight) {
    const Drive drive = makeDrive("disk4", {"Photos"});
    const PageCase cases[] = {
        {"list", false, false, false, Page::list, false},
        {"settings", false, true, false, Page::settings, true},
        {"preferences over settings", true, true, false, Page::preferences, true},
        {"preferences", true, false, false, Page::preferences, true},
        {"settings of an unplugged drive", false, false, true, Page::list, false},
    };
    listed({drive});
    // Each case sets both showPreferences and settingsDriveID, so nothing from the previous case
    // carries over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->showPreferences = c.showPreferences;
        if (c.settingsDrive) model->settingsDriveID = drive.id();
        else if (c.settingsDriveGone) model->settingsDriveID = makeDrive("disk9", {"Gone"}).id();
        else model->settingsDriveID = std::nullopt;
        settle();
        EXPECT_EQ(view->preferencesPage() != nullptr, c.page == Page::preferences);
        EXPECT_EQ(view->settingsPage() != nullptr, c.page == Page::settings);
        EXPECT_EQ(shown(view->listPage()), c.page == Page::list);
        if (view->preferencesPage()) {
            EXPECT_TRUE(shown(view->preferencesPage()));
        }
        if (view->settingsPage()) {
            EXPECT_TRUE(shown(view->settingsPage()));
        }
        EXPECT_EQ(shown(view->backButton()), c.back);
        EXPECT_EQ(view->height(), static_cast<int>(std::lround(model->panelHeight())));
        EXPECT_EQ(view->width(), 440);
    }
}

// While a drive's settings page is open, the settings button clears that drive and opens
// preferences. A second press closes preferences and returns to the list.
TEST_F(PanelTest, SettingsButtonClearsTheDrivePageAndTogglesPreferencesBackReturnsToTheList) {
    const Drive drive = makeDrive("disk4", {"Photos"});
    listed({drive});
    model->settingsDriveID = drive.id();
    settle();
    ASSERT_NE(view->settingsPage(), nullptr);
    EXPECT_EQ(view->settingsPage()->drive().id(), drive.id());

    click(view->settingsButton());
    EXPECT_FALSE(model->settingsDriveID().has_value());
    EXPECT_TRUE(model->showPreferences());
    EXPECT_NE(view->preferencesPage(), nullptr);
    EXPECT_EQ(view->settingsPage(), nullptr);

    click(view->settingsButton());
    EXPECT_FALSE(model->showPreferences());
    EXPECT_TRUE(shown(view->listPage()));
    EXPECT_FALSE(shown(view->backButton()));

    // The back button is checked from both pages. The true pass opens preferences. In the false
    // pass, showPreferences is already false after the first back, and only the drive id is set.
    for (bool preferences : {true, false}) {
        model->showPreferences = preferences;
        if (!preferences) model->settingsDriveID = drive.id();
        settle();
        click(view->backButton());
        EXPECT_FALSE(model->showPreferences());
        EXPECT_FALSE(model->settingsDriveID().has_value());
        EXPECT_TRUE(shown(view->listPage()));
        EXPECT_EQ(view->preferencesPage(), nullptr);
        EXPECT_EQ(view->settingsPage(), nullptr);
    }
}

// The login state is read when the preferences page opens, not on every redraw. Only closing and
// reopening the page picks up the requiresApproval value.
TEST_F(PanelTest, PreferencesPageReadsTheLoginStateAfreshEachTimeItOpens) {
    system.loginItems.state = LoginItems::enabled;
    click(view->settingsButton());
    ASSERT_NE(view->preferencesPage(), nullptr);
    EXPECT_EQ(view->preferencesPage()->loginStatus(), LoginItems::enabled);
    system.loginItems.state = LoginItems::requiresApproval;
    model->error = "kept page";  // a redraw while the page stays open reads nothing
    settle();
    EXPECT_EQ(view->preferencesPage()->loginStatus(), LoginItems::enabled);

    // The first click closes the open page. The second builds a new page, which reads the login
    // state again.
    click(view->settingsButton());
    EXPECT_EQ(view->preferencesPage(), nullptr);
    click(view->settingsButton());
    ASSERT_NE(view->preferencesPage(), nullptr);
    EXPECT_EQ(view->preferencesPage()->loginStatus(), LoginItems::requiresApproval);
}

TEST_F(PanelTest, ErrorBannerStandsAboveEveryPageAndItsCloseClearsTheError) {
    const Drive drive = makeDrive("disk4", {"Photos"});
    listed({drive});
    // The first entry changes nothing and so leaves the list page open.
    const std::function<void()> pages[] = {
        [&] {},
        [&] { model->settingsDriveID = drive.id(); },
        [&] { model->showPreferences = true; },
    };
    for (const auto& openPage : pages) {
        // Both fields are cleared before each page opens, so pages from earlier passes do not
        // stack.
        model->showPreferences = false;
        model->settingsDriveID = std::nullopt;
        openPage();
        // The text contains markup and an ampersand, and the banner must give it back exactly as
        // set.
        model->error = "The drive <b>is</b> busy & more";
        settle();
        views::MessageBanner* banner = view->errorBanner();
        ASSERT_TRUE(shown(banner));
        EXPECT_EQ(banner->text(), QStringLiteral("The drive <b>is</b> busy & more"));
        EXPECT_LT(top(banner), top(page()));
        click(banner->closeButton());
        EXPECT_FALSE(model->error().has_value());
        EXPECT_FALSE(shown(view->errorBanner()));
    }
    // The close button's accessible name comes from the text catalogue, so screen readers announce
    // the dismiss action.
    EXPECT_EQ(view->errorBanner()->closeButton()->accessibleName(), views::text("app.dismissMessage"));
}

// With no drives, the empty state's title says whether an ejection just finished. It shows
// "ejection.completed" while a success message is present and returns to "drive.none" once that
// message is closed.
TEST_F(PanelTest, EmptyListSaysWhetherTheLastEjectionWentWell) {
    listed({});
    EXPECT_TRUE(shown(view->emptyState()));
    EXPECT_EQ(view->emptyState()->title(), views::text("drive.none"));
    EXPECT_FALSE(shown(view->successBanner()));
    EXPECT_FALSE(shown(view->ejectionHelp()));

    model->success = "Photos was ejected";
    settle();
    ASSERT_TRUE(shown(view->successBanner()));
    EXPECT_EQ(view->successBanner()->text(), QStringLiteral("Photos was ejected"));
    EXPECT_EQ(view->emptyState()->title(), views::text("ejection.completed"));
    EXPECT_LT(top(view->successBanner()), top(view->emptyState()));

    click(view->successBanner()->closeButton());
    EXPECT_FALSE(model->success().has_value());
    EXPECT_EQ(view->emptyState()->title(), views::text("drive.none"));

    // Once a drive is listed, the empty state gives way to the ejection help, whose second line is
    // limited to a single line.
    listed({makeDrive("disk4", {"Photos"})});
    EXPECT_FALSE(shown(view->emptyState()));
    EXPECT_TRUE(shown(view->ejectionHelp()));
    EXPECT_EQ(view->ejectionHelp()->objectName(), QStringLiteral("ejection-help"));
    EXPECT_EQ(view->ejectionHelp()->secondLine()->maxLines(), 1);
}

// The preview label replaces the drive count even when no drives are listed, and an ordinary model
// with no drives shows no caption at all. The order of the cases matters: openPreview leaves a
// preview model behind, so the non-preview cases come first.
TEST_F(PanelTest, FooterCaptionCountsDrivesSaysPreviewOrNothing) {
    struct Case {
        const char* name;
        bool preview;
        int drives;
        QString caption;  // empty: nothing shown
    } cases[] = {
        {"no drives", false, 0, {}},
        {"two drives", false, 2, views::text("drive.count", {std::int64_t{2}})},
        {"preview with drives", true, 2, views::text("preview.label")},
        {"preview without drives", true, 0, views::text("preview.label")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.preview) openPreview();
        std::vector<Drive> drives;
        // For two drives this builds disk4 named V0 and disk5 named V1.
        for (int i = 0; i < c.drives; ++i) drives.push_back(makeDrive("disk" + std::to_string(4 + i), {"V" + std::to_string(i)}));
        model->drives = drives;
        settle();
        EXPECT_EQ(view->caption()->text(), c.caption);
    }
}

// By the table, eject-all is available only when drives are listed, each drive either has a
// summary with nothing writing or is in the failed scans, and no operation is running. A drive
// whose scan is still missing keeps the button unavailable.
TEST_F(PanelTest, EjectAllWaitsForEveryDriveThatCouldBeHeld) {
    const Drive a = makeDrive("disk4", {"Photos"});
    const Drive b = makeDrive("disk5", {"Backup"});
    const AccessSummary clean;
    AccessSummary writing;
    // Both fileCount and writingCount are set to 1, so this summary reports one open file that is
    // being written.
    writing.fileCount = writing.writingCount = 1;
    struct Case {
        const char* name;
        std::vector<Drive> drives;
        std::map<std::string, AccessSummary> summaries;
        std::set<std::string> failedScans;
        bool busy;
        bool enabled;
    } cases[] = {
        {"no drives", {}, {}, {}, false, false},
        {"all clean", {a, b}, {{a.id(), clean}, {b.id(), clean}}, {}, false, true},
        {"one writing", {a, b}, {{a.id(), clean}, {b.id(), writing}}, {}, false, false},
        {"one not scanned yet", {a, b}, {{a.id(), clean}}, {}, false, false},
        {"one scan failed", {a, b}, {{a.id(), clean}}, {b.id()}, false, true},
        {"an operation runs", {a, b}, {{a.id(), clean}, {b.id(), clean}}, {}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->drives = c.drives;
        model->accessSummaries = c.summaries;
        model->accessErrors = c.failedScans;
        // The busy id names drive a, which stands in for any operation that is running.
        model->busyID = c.busy ? std::optional<std::string>(a.id()) : std::nullopt;
        settle();
        EXPECT_EQ(view->ejectAllButton()->available(), c.enabled);
    }
    EXPECT_EQ(views::buttonText(view->ejectAllButton()), views::text("ejection.all"));
}

// While a refresh runs, a progress indicator takes the refresh button's place, but the settings
// and back buttons still work. With preferences open, the back button can close them mid-refresh.
TEST_F(PanelTest, RefreshShowsProgressInsteadOfItsButtonAndLeavesTheOthersUsable) {
    model->settingsDriveID = std::nullopt;
    model->showPreferences = true;
    model->refreshing = true;
    settle();
    EXPECT_TRUE(shown(view->refreshIndicator()));
    EXPECT_FALSE(shown(view->refreshButton()));
    EXPECT_TRUE(view->settingsButton()->isEnabled() && shown(view->settingsButton()));
    click(view->backButton());
    EXPECT_FALSE(model->showPreferences());

    model->refreshing = false;
    settle();
    EXPECT_FALSE(shown(view->refreshIndicator()));
    EXPECT_EQ(views::toolTipText(view->refreshButton()), views::text("drive.refresh"));
    // The fake listing returns no drives. The check is that the model reports refreshing again,
    // with the indicator visible, once the click's settle has run.
    operations.onList = [] { return std::vector<Drive>{}; };
    click(view->refreshButton());
    EXPECT_TRUE(model->refreshing());
    EXPECT_TRUE(shown(view->refreshIndicator()));
}

// Three assignments made in one turn of the event loop do not redraw at once. After the loop runs
// there is exactly one more redraw, and that redraw reflects every change.
TEST_F(PanelTest, ModelChangesInOneTurnRedrawOnce) {
    const int before = view->redraws().redrawCount();
    model->error = "one";
    model->success = "two";
    model->refreshing = true;
    EXPECT_EQ(view->redraws().redrawCount(), before);
    settle();
    EXPECT_EQ(view->redraws().redrawCount(), before + 1);
    EXPECT_TRUE(shown(view->errorBanner()));
    EXPECT_TRUE(shown(view->refreshIndicator()));
}

// Cards are matched to drives by id. Reordering the list moves the existing card widgets instead
// of rebuilding them. A drive that leaves the list has its card deleted, and a kept id keeps its
// card even when the drive's contents change.
TEST_F(PanelTest, CardsAreKeptByDriveIdInTheListsOrder) {
    const Drive a = makeDrive("disk4", {"A"});
    const Drive b = makeDrive("disk5", {"B"});
    const Drive c = makeDrive("disk6", {"C"});
    listed({a, b});
    ASSERT_EQ(view->cards().size(), 2u);
    // QPointer becomes null when the widget it points to is deleted, which lets the test detect
    // that the cards for a and b were removed.
    QPointer<views::DriveCard> cardA = view->cards()[0];
    QPointer<views::DriveCard> cardB = view->cards()[1];

    model->drives = {b, a, c};
    settle();
    const auto reordered = view->cards();
    ASSERT_EQ(reordered.size(), 3u);
    EXPECT_EQ(reordered[0], cardB.data());
    EXPECT_EQ(reordered[1], cardA.data());
    EXPECT_EQ(reordered[2]->drive().id(), c.id());

    Drive renamed = c;
    renamed.totalBytes += 1;  // same id, new contents
    model->drives = {renamed};
    settle();
    EXPECT_TRUE(cardA.isNull());
    EXPECT_TRUE(cardB.isNull());
    ASSERT_EQ(view->cards().size(), 1u);
    EXPECT_EQ(view->cards()[0], reordered[2]);
    EXPECT_EQ(view->cards()[0]->drive(), renamed);
}

// The shell supplies the quit behaviour, and a click on the quit button runs it exactly once.
TEST_F(PanelTest, QuitRunsTheShellsAction) {
    int quits = 0;
    view->setQuitAction([&] { ++quits; });
    EXPECT_EQ(views::buttonText(view->quitButton()), views::text("app.quit"));
    click(view->quitButton());
    EXPECT_EQ(quits, 1);
}

// The name starts with markup and an entity, then repeats a word with no spaces until it is cut to
// exactly 300 characters. Neither the error banner nor the drive title may widen the panel, and
// both must show the name unchanged.
TEST_F(PanelTest, HostileDriveNameStaysTextAndNeverWidensThePanel) {
    std::string name = "<b>Bold</b> &amp; ";
    while (name.size() < 300) name += "LongNameWithoutBreaks";
    name.resize(300);
    Drive drive = makeDrive("disk4", {"x"});
    drive.name = name;
    listed({drive});
    model->error = name;
    settle();
    // The panel stays 440 wide, the scroll content is no wider than its viewport, and the right
    // edge of every visible child lies within the content.
    auto fitsWithin = [&] {
        EXPECT_EQ(view->width(), 440);
        QWidget* content = view->scrollArea()->widget();
        EXPECT_LE(content->width(), view->scrollArea()->viewport()->width());
        for (const QWidget* child : content->findChildren<QWidget*>()) {
            if (!child->isVisibleTo(view.get())) continue;
            EXPECT_LE(child->mapTo(content, QPoint(child->width(), 0)).x(), content->width())
                << child->metaObject()->className() << " " << child->objectName().toStdString();
        }
    };
    fitsWithin();
    EXPECT_EQ(view->errorBanner()->text(), views::qt(name));

    model->settingsDriveID = drive.id();
    settle();
    ASSERT_NE(view->settingsPage(), nullptr);
    // The drive title is found by its object name, "drive-name", within the settings page.
    auto* title = view->settingsPage()->findChild<views::TextLabel*>(QStringLiteral("drive-name"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), views::qt(name));
    EXPECT_GT(title->height(), 3 * QFontMetrics(title->font()).height());  // wrapped, not cut
    fitsWithin();
}

// Sets the locale variables for one case and puts them back after it.
class Locale {
public:
    // All three variables are saved and then unset, so only LANG, when given, takes effect;
    // passing null leaves all three unset. The destructor restores each saved value, or unsets a
    // variable that had none.
    explicit Locale(const char* lang) {
        for (int i = 0; i < 3; ++i) {
            const char* value = std::getenv(names[i]);
            saved[i] = value ? std::optional<std::string>(value) : std::nullopt;
            unsetenv(names[i]);
        }
        if (lang) setenv("LANG", lang, 1);
    }
    ~Locale() {
        for (int i = 0; i < 3; ++i) {
            if (saved[i]) setenv(names[i], saved[i]->c_str(), 1);
            else unsetenv(names[i]);
        }
    }

private:
    static constexpr const char* names[3] = {"LANGUAGE", "LC_ALL", "LANG"};
    std::optional<std::string> saved[3];
};

// Every text on the page made at least three lines long at the panel's width.
void lengthenLabels(QWidget* page) {
    // Each non-empty label's text is repeated, joined by spaces, until its advance in the label's
    // font reaches 3 × 440 = 1320 px. For example, a 500 px text takes three copies, at about 1500
    // px plus the two spaces. Empty labels are left as they are.
    for (auto* label : page->findChildren<views::TextLabel*>()) {
        const QString text = label->text();
        if (text.isEmpty()) continue;
        QString longer = text;
        while (QFontMetrics(label->font()).horizontalAdvance(longer) < 3 * 440) longer += QStringLiteral(" ") + text;
        label->setText(longer);
    }
}

struct ClipCase {
    const char* name;
    const char* lang;
    Page page;
    // With this flag set, every label on the page is lengthened to at least three lines before
    // checking.
    bool longLabels;
};

// Every page shows all of its content at any text length: whatever is
// taller than the panel scrolls, with its scroll bar shown; nothing is
// squeezed, nothing reaches past the page's width, and nothing of the page
// is drawn over the footer.
TEST_F(PanelTest, PagesNeverClipTheirContent) {
    const ClipCase cases[] = {
        {"French drive settings", "fr_FR.UTF-8", Page::settings, false},
        {"French preferences", "fr_FR.UTF-8", Page::preferences, false},
        {"French list with an unfolded refusal", "fr_FR.UTF-8", Page::list, false},
        {"drive settings, three-line labels", "C", Page::settings, true},
        {"preferences, three-line labels", "C", Page::preferences, true},
        {"list with a refusal, three-line labels", "C", Page::list, true},
    };
    // Each case builds a fresh model and panel after its locale is set, so the texts are made
    // under that locale.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Locale locale(c.lang);
        view.reset();
        makeModel();
        const Drive drive = makeDrive("disk4", {"Photos"});
        listed({drive});
        if (c.page == Page::settings) model->settingsDriveID = drive.id();
        if (c.page == Page::preferences) model->showPreferences = true;
        if (c.page == Page::list) {
            // The drive gets a refusal diagnosis listing two open files. It is marked both visible
            // and expanded, so the list shows the refusal unfolded.
            Diagnosis diagnosis = refusalBy(77, {openFile(77, "/Volumes/Photos/a.mov"), openFile(78, "/Volumes/Photos/b")});
            model->diagnoses.update([&](auto& map) { map[drive.id()] = diagnosis; });
            model->visibleDiagnoses.update([&](auto& ids) { ids.insert(drive.id()); });
            model->expanded.update([&](auto& ids) { ids.insert(drive.id()); });
        }
        open();
        QScrollArea* area = view->scrollArea();
        QWidget* content = area->widget();
        if (c.longLabels) {
            lengthenLabels(content);
            // Each level of nested layouts takes a turn of the event loop.
            for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
        }
        ASSERT_EQ(view->height(), static_cast<int>(std::lround(model->panelHeight()))) << "opens at the model's height";

        // Every visible descendant of the content must fit within this box.
        const QRect pageBox(QPoint(0, 0), content->size());
        QWidget* lowest = nullptr;
        for (QWidget* widget : content->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(content)) continue;
            const QRect box(widget->mapTo(content, QPoint(0, 0)), widget->size());
            const std::string what = std::string(widget->metaObject()->className()) + " '" +
                                     widget->objectName().toStdString() + "'";
            EXPECT_TRUE(pageBox.contains(box)) << what << " lies outside the page";
            if (auto* label = qobject_cast<views::TextLabel*>(widget)) {
                // A label is squeezed if it is shorter than the height heightForWidth asks for at
                // its current width.
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << what << " is squeezed: " << label->text().left(40).toStdString() << " in "
                    << label->parentWidget()->metaObject()->className();
            }
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                EXPECT_GE(button->height(), button->minimumSizeHint().height()) << what << " is squeezed";
            }
            // The lowest of the widgets that draw themselves rather than hold others.
            const bool holder = std::any_of(widget->children().begin(), widget->children().end(), [&](QObject* child) {
                return child->isWidgetType() && static_cast<QWidget*>(child)->isVisibleTo(content);
            });
            // The bottom edge is taken as y + height − 1, which is the same convention
            // QRect::bottom uses for the candidate box.
            if (!holder && (!lowest || box.bottom() > lowest->mapTo(content, QPoint(0, lowest->height() - 1)).y()))
                lowest = widget;
        }
        ASSERT_NE(lowest, nullptr);
        EXPECT_LE(content->width(), area->viewport()->width()) << "never sideways";

        QScrollBar* bar = area->verticalScrollBar();
        // Vertical overflow is defined as content taller than the viewport.
        const bool taller = content->height() > area->viewport()->height();
        if (c.longLabels) {
            // The long-label cases must overflow; otherwise a missing scroll bar would pass
            // unnoticed.
            EXPECT_TRUE(taller) << "the case must need scrolling to test it";
        }
        EXPECT_EQ(bar->isVisibleTo(view.get()), taller) << "a scroll bar exactly when the page is taller";
        if (taller) {
            // The scroll range must equal the overflow. For example, content 900 tall in a
            // viewport 500 tall gives a maximum of 400.
            EXPECT_EQ(bar->maximum(), content->height() - area->viewport()->height());
            // The bar is drawn, not only there: its pixels are not all the background.
            const QImage shot = view->grab().toImage();
            const QRect barBox(bar->mapTo(view.get(), QPoint(0, 0)), bar->size());
            const QImage barPixels = shot.copy(barBox);
            bool drawn = false;
            for (int y = 0; y < barPixels.height() && !drawn; ++y)
                for (int x = 0; x < barPixels.width() && !drawn; ++x)
                    drawn = barPixels.pixel(x, y) != shot.pixel(2, barBox.top());
            EXPECT_TRUE(drawn) << "the scroll bar is not drawn";
        }
        // The end of the page can be brought into view.
        bar->setValue(bar->maximum());
        settle();
        const QRect lowestBox(lowest->mapTo(area->viewport(), QPoint(0, 0)), lowest->size());
        EXPECT_TRUE(area->viewport()->rect().contains(lowestBox))
            << lowest->metaObject()->className() << " stays out of reach";

        // What is drawn where the footer is, is the footer alone.
        auto* footer = view->findChild<QWidget*>(QStringLiteral("footer"));
        ASSERT_NE(footer, nullptr);
        const QImage whole = view->grab().toImage();
        // The footer is grabbed on its own and converted to the same pixel format as the
        // whole-panel grab. If any page content were painted over the footer's area, the two
        // images would differ.
        const QImage alone = footer->grab().toImage().convertToFormat(whole.format());
        EXPECT_EQ(whole.copy(QRect(footer->mapTo(view.get(), QPoint(0, 0)), footer->size())), alone);
    }
}

// A height limit from the screen caps the panel at 300 and makes its page scroll. Setting
// QWIDGETSIZE_MAX lifts the limit, and the panel returns to the model's height.
TEST_F(PanelTest, ALimitFromTheScreenShrinksThePanelAndItsPageScrolls) {
    const Drive drive = makeDrive("disk4", {"Photos"});
    listed({drive});
    model->settingsDriveID = drive.id();
    settle();
    view->setHeightLimit(300);
    settle();
    EXPECT_EQ(view->height(), 300);
    EXPECT_TRUE(view->scrollArea()->verticalScrollBar()->isVisibleTo(view.get()));
    view->setHeightLimit(QWIDGETSIZE_MAX);
    settle();
    EXPECT_EQ(view->height(), static_cast<int>(std::lround(model->panelHeight())));
}

}  // namespace
}  // namespace vantrel::testing
