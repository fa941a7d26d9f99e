// The drive settings page and the preferences page: what each offers in
// which state, what their buttons ask of the model and the platform.

#include "IndexerScratch.h"
#include "ModelFixture.h"
#include "service/DiskService.h"
#include "ports/LoginItems.h"
#include "views/CardSettingsView.h"
#include "views/PlainButton.h"
#include "views/PreferencesView.h"
#include "views/TextLabel.h"
#include "views/ViewStyle.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QAbstractButton>
#include <cstdlib>
#include <fstream>

namespace vantrel::testing {
namespace {

using views::CardSettingsView;
using views::PreferencesView;

// Uses isVisibleTo(page), so it checks visibility relative to the page and works while the page
// was never shown on screen; a null widget counts as not shown.
bool shownIn(const QWidget* widget, const QWidget* page) { return widget && widget->isVisibleTo(page); }

// CardSettingsTest adds nothing to ModelFixture; it only groups the settings-page tests under one
// name.
class CardSettingsTest : public ModelFixture {};

// Every case builds a fresh model and page, so nothing carries over from one case to the next; the
// switch, note, trash button and status label are all checked against the case's row.
TEST_F(CardSettingsTest, IndexingSwitchFollowsVolumesStatusAndOperations) {
    // Two volumes on one drive: the table expects no switch at all for such a drive.
    Drive twoVolumes = makeDrive("disk4", {"A", "B"});
    Drive readOnly = makeDrive("disk4", {"A"});
    readOnly.volumes[0].readOnly = true;
    // All three drives share the id "disk4", so the busy id set below always matches the drive the
    // page shows.
    const Drive single = makeDrive("disk4", {"A"});
    // Rows that stop early take the defaults below: for example "enabled" gives nine values, so
    // its note is "authorization.required", the administrator is asked and the control has been
    // read.
    struct Case {
        const char* name;
        bool preview;
        Drive drive;
        std::optional<SpotlightStatus> status;
        bool busy;
        bool switchShown;
        const char* title;  // of the switch
        bool switchEnabled;
        bool trashEnabled;
        const char* note = "authorization.required";  // under the switch; nullptr: none
        bool asksAdministrator = true;                // the platform's switch is the administrator's line
        std::optional<IndexingControl> control = IndexingControl{};  // nothing: still being read
    } cases[] = {
        {"two volumes", false, twoVolumes, SpotlightStatus::enabled, false, false, nullptr, true, true, nullptr},
        {"read-only", false, readOnly, SpotlightStatus::enabled, false, false, nullptr, true, true,
         "spotlight.cannotChange"},
        {"still checking", false, single, std::nullopt, false, false, "spotlight.disable", true, true,
         "authorization.required", true, std::nullopt},
        {"enabled", false, single, SpotlightStatus::enabled, false, true, "spotlight.disable", true, true},
        {"unavailable", false, single, SpotlightStatus::unavailable, false, true, "spotlight.disable", true, true},
        {"disabled", false, single, SpotlightStatus::disabled, false, true, "spotlight.enable", true, true},
        {"an operation runs", false, single, SpotlightStatus::enabled, true, true, "spotlight.disable", false, true},
        {"preview", true, single, SpotlightStatus::disabled, false, true, "spotlight.enable", true, false},
        {"the user's own indexer", false, single, SpotlightStatus::enabled, false, true, "spotlight.disable", true,
         true, "spotlight.forYouOnly", false},
        {"no indexer at all", false, single, SpotlightStatus::absent, false, false, nullptr, true, true, nullptr,
         false},
    };
    // The switchable flag is set before the model is built, so each case's model starts from it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        system.indexing.switchable = c.asksAdministrator;
        makeModel(c.preview);
        model->spotlightStatus = c.status;
        model->indexingControl = c.control;
        // The busy id is the page's own drive, so "an operation runs" means an operation on this
        // very drive.
        model->busyID = c.busy ? std::optional<std::string>(c.drive.id()) : std::nullopt;
        // The page is built only after every model field is set, so what it shows comes from the
        // case's state.
        CardSettingsView page(*model, c.drive);
        EXPECT_EQ(shownIn(page.spotlightSwitch(), &page), c.switchShown);
        EXPECT_EQ(shownIn(page.authorizationNote(), &page), c.note != nullptr);
        if (c.note) {
            EXPECT_EQ(page.authorizationNote()->text(), views::text(c.note));
        }
        // The title is checked even when the switch is hidden: in "still checking" a hidden switch
        // must still read "spotlight.disable".
        if (c.title) {
            EXPECT_EQ(views::buttonText(page.spotlightSwitch()), views::text(c.title));
        }
        // Enablement is checked whether shown or not; only the busy case expects a disabled
        // switch.
        EXPECT_EQ(page.spotlightSwitch()->isEnabled(), c.switchEnabled);
        // The trash button is disabled only in preview.
        EXPECT_EQ(page.trashButton()->isEnabled(), c.trashEnabled);
        // The status is there in every state: without an indexer, it is the one line.
        EXPECT_EQ(page.statusLabel()->text(), views::qt(model->spotlightText()));
        // Without an indexer the model's text must also be the "spotlight.none" line.
        if (c.status == SpotlightStatus::absent) {
            EXPECT_EQ(page.statusLabel()->text(), views::text("spotlight.none"));
        }
        // The switch decides: no setting to name, no settings to open.
        EXPECT_FALSE(shownIn(page.decidingSettingNote(), &page));
        EXPECT_FALSE(shownIn(page.spotlightSettingsLink(), &page));
    }
}

// The page over the real adapter with each indexer as it can be set up
// (Tracker's settings answered by the test, Baloo's real file in a home of
// the test's own, the settings programs installed or not): the switch where
// it changes something; else the one line naming the setting that decides,
// and a button that starts the program where that setting is changed.
TEST_F(CardSettingsTest, TheIndexingPageForEachIndexer) {
    // Which settings program, if any, the link is expected to start.
    enum Program { none, gnome, kde };
    struct Case {
        const char* name;
        // When present, this is the answer the test gives to Tracker's settings query.
        std::optional<CommandResult> tracker;  // nothing: not installed
        bool baloo;
        // The contents of Baloo's settings file; empty means the file is not written at all.
        std::string rc;
        bool gnomeInstalled, kdeInstalled;
        bool switchShown;
        const char* line;  // the deciding setting; nullptr: none
        Program program;
        const char* status;
    };
    // The whole-indexer switch set off in Baloo's settings file.
    const std::string balooOff = "[Basic Settings]\nIndexing-Enabled=false\n";
    // The switch shows only where Baloo alone decides: Baloo by itself, or with Tracker leaving
    // removable drives out. The link appears only when the deciding program's settings app is
    // installed, and never for unreadable Tracker settings.
    const Case cases[] = {
        {"Tracker only, removable drives indexed", gsettings("true"), false, "", true, true, false,
         "spotlight.decidedRemovableIndexed", gnome, "spotlight.enabled"},
        {"Tracker only, removable drives left out", gsettings("false"), false, "", true, false, false,
         "spotlight.decidedRemovableLeftOut", gnome, "spotlight.disabled"},
        {"Tracker only, GNOME's settings not installed", gsettings("false"), false, "", false, true, false,
         "spotlight.decidedRemovableLeftOut", none, "spotlight.disabled"},
        {"Tracker only, unreadable settings", CommandResult{1, "", "No such schema\n", false}, false, "", true, true,
         false, "spotlight.decidedUnreadable", none, "spotlight.unavailable"},
        {"Baloo only", std::nullopt, true, "", true, true, true, nullptr, none, "spotlight.disabled"},
        {"Baloo only, switched off as a whole", std::nullopt, true, balooOff, true, true, false,
         "spotlight.decidedIndexerOff", kde, "spotlight.disabled"},
        {"Baloo only, KDE's settings not installed", std::nullopt, true, balooOff, true, false, false,
         "spotlight.decidedIndexerOff", none, "spotlight.disabled"},
        {"both, Tracker leaves the drive to Baloo", gsettings("false"), true, "", true, true, true, nullptr, none,
         "spotlight.disabled"},
        {"both, Tracker indexes removable drives", gsettings("true"), true, "", true, true, false,
         "spotlight.decidedRemovableIndexed", gnome, "spotlight.enabled"},
        {"none", std::nullopt, false, "", true, true, false, nullptr, none, "spotlight.none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scratch area per case, so settings programs and files from one case never reach
        // the next.
        IndexerScratch s;
        if (c.gnomeInstalled) s.installGnomeSettings();
        if (c.kdeInstalled) s.installKdeSettings();
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the adapter reads it.
        if (!c.rc.empty()) std::ofstream(s.rc()) << c.rc;
        const LinuxIndexingTools tools = s.tools(c.tracker, c.baloo);
        const SystemPorts& fake = system.ports;
        // Every fake port is kept except the indexing tools, which become the real adapter over
        // the scratch area; the list is positional, so its order must follow SystemPorts.
        const SystemPorts ports{fake.diskTools, fake.arbitration,   fake.volumes, fake.administrator,  fake.openFiles,
                                fake.processes, fake.loginItems, tools,        fake.previewServices};
        // Status and control reads go through DiskService with these ports, not through the fakes.
        operations.onSpotlightStatus = [&](const MountedVolume& v) { return DiskService::spotlightStatus(ports, v); };
        operations.onIndexingControl = [&](const MountedVolume& v) { return DiskService::indexingControl(ports, v); };
        Drive drive = makeDrive("disk4", {"A"});
        // The volume's path points into the scratch area, where the adapter looks for it.
        drive.volumes[0].path = s.volume.path;
        makeModel();
        listed({drive});
        // Opening the settings starts the reads; finishing the work and settling lets both answers
        // land before the page is built.
        model->openSettings(drive);
        run.finishAllWork();
        run.settle();
        CardSettingsView page(*model, drive);
        EXPECT_EQ(page.statusLabel()->text(), views::text(c.status));
        EXPECT_EQ(shownIn(page.spotlightSwitch(), &page), c.switchShown);
        // The authorization note appears exactly when the switch does.
        EXPECT_EQ(shownIn(page.authorizationNote(), &page), c.switchShown);
        EXPECT_EQ(shownIn(page.decidingSettingNote(), &page), c.line != nullptr);
        if (c.line) {
            EXPECT_EQ(page.decidingSettingNote()->text(), views::text(c.line));
        }
        EXPECT_EQ(shownIn(page.spotlightSettingsLink(), &page), c.program != none) << "no button that leads nowhere";
        // Cleared here, so only what the link's click starts is compared.
        workspace.started.clear();
        if (c.program != none) {
            page.spotlightSettingsLink()->click();
            // The expected command is the first entry the scratch area lists for that program.
            const std::vector<std::string> expected =
                (c.program == gnome ? s.gnomeSettings() : s.kdeSettings()).front().command;
            EXPECT_EQ(workspace.started, std::vector<std::vector<std::string>>{expected});
        }
        // Reading the state and opening settings must never change indexing.
        EXPECT_TRUE(callCount("setSpotlight on disk4") + callCount("setSpotlight off disk4") == 0);
    }
}

// The request is worked out from the model's status at the moment of the click, not from the title
// drawn earlier.
TEST_F(CardSettingsTest, SwitchAsksForTheOppositeOfTheStateAtTheClick) {
    const Drive drive = makeDrive("disk4", {"A"});
    listed({drive});
    // The fake answers with the state that was asked for, so the model then holds it.
    operations.onSetSpotlight = [](const Drive&, bool disabled) {
        return disabled ? SpotlightStatus::disabled : SpotlightStatus::enabled;
    };
    // The page is built before the status is cleared, so its title reflects the earlier state.
    CardSettingsView page(*model, drive);
    // Still being read: indexing counts as on, so the click switches it off.
    model->spotlightStatus = std::nullopt;
    page.spotlightSwitch()->click();
    run.finishAllWork();
    EXPECT_EQ(callCount("setSpotlight off disk4"), 1);
    EXPECT_EQ(model->spotlightStatus(), SpotlightStatus::disabled);
    // Drawn before the change landed, the title still said "off"; the click reads the model.
    page.spotlightSwitch()->click();
    run.finishAllWork();
    EXPECT_EQ(callCount("setSpotlight on disk4"), 1);
}

TEST_F(CardSettingsTest, TrashOpensTheDrivesFolderAndNoSettingsLinkLeadsNowhere) {
    const Drive drive = makeDrive("disk4", {"A"});
    listed({drive});
    // The fake workspace maps the volume's mount point to its trash folder.
    workspace.trash["/Volumes/A"] = "/Volumes/A/.Trash-501/files";
    CardSettingsView page(*model, drive);
    page.trashButton()->click();
    // Opening happens after queued work, so both work and events run before checking.
    run.finishAllWork();
    run.settle();
    // Exactly the trash folder is opened, nothing else.
    EXPECT_EQ(workspace.opened, std::vector<std::string>{"/Volumes/A/.Trash-501/files"});
    // No desktop search index has a settings pane to open: the link is not shown.
    EXPECT_FALSE(shownIn(page.spotlightSettingsLink(), &page));
    EXPECT_TRUE(workspace.opened.size() == 1);
}

// Gives the tests the fake login items and a visibility check relative to the preferences page.
class PreferencesTest : public ModelFixture {
protected:
    FakeLoginItems& login() { return system.loginItems; }
    static bool shown(const QWidget* widget, const PreferencesView& page) { return shownIn(widget, &page); }
};

// Each case builds a page from the state read at construction; reading alone must make no register
// or unregister call.
TEST_F(PreferencesTest, ToggleAndApprovalNoteFollowTheRegistrationRead) {
    struct Case {
        const char* name;
        int state;
        bool on;
        bool approval;
    } cases[] = {
        {"enabled", LoginItems::enabled, true, false},
        {"requires approval", LoginItems::requiresApproval, true, true},
        {"not registered", LoginItems::notRegistered, false, false},
        {"not found", LoginItems::notFound, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The state is set before the page exists, since the page reads it when built.
        login().state = c.state;
        PreferencesView page(*model);
        EXPECT_EQ(page.loginToggle()->isChecked(), c.on);
        // Outside preview the toggle is enabled in every state.
        EXPECT_TRUE(page.loginToggle()->isEnabled());
        EXPECT_EQ(shown(page.approvalNote(), page), c.approval);
        // The button to the system settings goes with the approval note: both show only while
        // approval is awaited.
        EXPECT_EQ(shown(page.loginSettingsButton(), page), c.approval);
        EXPECT_FALSE(shown(page.errorLabel(), page));
        // The calls are never cleared in this loop, so all four reads together made none.
        EXPECT_TRUE(login().calls.empty());
    }
    // The note's text carries the application's name; it is checked apart from its visibility.
    EXPECT_EQ(PreferencesView(*model).approvalNote()->text(),
              views::text("login.awaitingApproval", {L10n::appName()}));
}

// The toggle's state after a click is what the platform then reports, not what was clicked for; a
// refusal puts it back and shows the error.
TEST_F(PreferencesTest, SwitchingShowsWhatThePlatformReportsAfterwards) {
    struct Case {
        const char* name;
        int before;
        int afterRegister;
        bool refuse;
        const char* call;
        bool on;
        bool approval;
        bool error;
    } cases[] = {
        {"registered", LoginItems::notRegistered, LoginItems::enabled, false, "register", true, false, false},
        {"registered, awaiting approval", LoginItems::notRegistered, LoginItems::requiresApproval, false, "register",
         true, true, false},
        {"unregistered while awaiting approval", LoginItems::requiresApproval, LoginItems::enabled, false,
         "unregister", false, false, false},
        {"registration refused", LoginItems::notRegistered, LoginItems::enabled, true, "register", false, false, true},
        {"unregistration refused", LoginItems::enabled, LoginItems::enabled, true, "unregister", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        login().state = c.before;
        login().afterRegister = c.afterRegister;
        login().refuse = c.refuse;
        // Cleared per case so each click must produce exactly one call.
        login().calls.clear();
        PreferencesView page(*model);
        // The call follows the state before: "on" states, including awaiting approval, unregister;
        // others register.
        page.loginToggle()->click();
        EXPECT_EQ(login().calls, std::vector<std::string>{c.call});
        // For "registered, awaiting approval", the platform's answer keeps the toggle on and also
        // shows the note.
        EXPECT_EQ(page.loginToggle()->isChecked(), c.on);
        EXPECT_EQ(shown(page.approvalNote(), page), c.approval);
        EXPECT_EQ(shown(page.errorLabel(), page), c.error);
        if (c.error) {
            EXPECT_EQ(page.errorLabel()->text(), views::text("login.changeFailed"));
        }
    }
}

TEST_F(PreferencesTest, ComingBackToTheApplicationRereadsTheStateAndKeepsTheError) {
    // Registration is refused, so the first click leaves the toggle off with an error.
    login().refuse = true;
    PreferencesView page(*model);
    // Shown, because rereading happens only while the page is visible, as the hidden case below
    // checks.
    page.show();
    page.loginToggle()->click();
    ASSERT_TRUE(page.loginError().has_value());
    EXPECT_FALSE(page.loginToggle()->isChecked());

    // The user allowed it in the system's settings meanwhile.
    login().state = LoginItems::requiresApproval;
    // Becoming active rereads the state: awaiting approval turns the toggle on, and the earlier
    // error stays.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(page.loginToggle()->isChecked());
    EXPECT_TRUE(shown(page.approvalNote(), page));
    EXPECT_TRUE(shown(page.errorLabel(), page));
    EXPECT_EQ(page.errorLabel()->text(), views::text("login.changeFailed"));

    // Not while the page is hidden, nor for other state changes.
    login().state = LoginItems::notRegistered;
    // An inactive change does not reread, so the status stays at awaiting approval.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(page.loginStatus(), LoginItems::requiresApproval);
    // Hidden, the page ignores even an active change.
    page.hide();
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(page.loginStatus(), LoginItems::requiresApproval);
}

TEST_F(PreferencesTest, PreviewDisablesTheToggle) {
    // In preview the toggle cannot be used but still shows the platform's state.
    makeModel(true);
    login().state = LoginItems::enabled;
    PreferencesView page(*model);
    EXPECT_FALSE(page.loginToggle()->isEnabled());
    EXPECT_TRUE(page.loginToggle()->isChecked());
}

TEST_F(PreferencesTest, LinksOpenTheAutostartFolderAndTheDemo) {
    // The value is copied, since the pointer from getenv may not survive setenv.
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string previous = saved ? saved : "";
    // With XDG_CONFIG_HOME set, the autostart folder is that path plus "/autostart".
    setenv("XDG_CONFIG_HOME", "/home/someone/.cfg", 1);
    // Awaiting approval, so the settings button is shown and can be clicked.
    login().state = LoginItems::requiresApproval;
    PreferencesView page(*model);
    page.loginSettingsButton()->click();
    page.promotionLink()->click();
    // The environment is put back before any check runs.
    if (saved) setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    // Order matters: the autostart folder from the first click, then the demo URL.
    EXPECT_EQ(workspace.opened, (std::vector<std::string>{"/home/someone/.cfg/autostart", views::orvaneDemoURL()}));
    EXPECT_EQ(page.promotionLink()->objectName(), QStringLiteral("orvane-demo"));
    // The version line starts with the application's name and a space.
    EXPECT_TRUE(page.versionLabel()->text().startsWith(views::qt(L10n::appName() + " ")));
}

// The first preferred language that has a table picks it, and only a table named exactly "fr"
// gives the French page.
TEST(OrvaneDemoURL, FrenchPageOnlyWhenTheChosenTableIsExactlyFrench) {
    const std::vector<std::string> tables = {"en", "fr"};
    struct Case {
        std::vector<std::string> preferred;
        std::vector<std::string> tables;
        const char* path;
    } cases[] = {
        {{"fr"}, tables, "/fr/demo"},
        {{"fr_FR", "fr"}, tables, "/fr/demo"},  // the region has no table of its own
        {{"de", "fr", "en"}, tables, "/fr/demo"},
        {{"en", "fr"}, tables, "/demo"},
        {{"fr_CA", "fr"}, {"en", "fr", "fr_CA"}, "/demo"},
        {{"de"}, tables, "/demo"},
        {{}, tables, "/demo"},
    };
    for (const auto& c : cases) {
        // The URL is the site, the chosen path and a fixed query string.
        EXPECT_EQ(views::orvaneDemoURL(c.preferred, c.tables),
                  std::string("https://orvane.app") + c.path + "?utm_source=vantrel&utm_medium=app")
            << ::testing::PrintToString(c.preferred);
    }
}

}  // namespace
}  // namespace vantrel::testing
