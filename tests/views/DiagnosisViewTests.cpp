// What holds a drive: the headline, the one action offered, the file list
// and each file's show and stop buttons.

#include "CardTesting.h"

#include "views/DiagnosisView.h"
#include "views/FileProcessActions.h"
#include "views/OpenFileRow.h"
#include "views/LabelButton.h"
#include "views/SupportIconButton.h"
#include "views/Symbols.h"
#include "views/TextLabel.h"

#include "text/ByteText.h"

#include <QMessageBox>
#include <QPushButton>
#include <memory>

namespace vantrel::testing {
namespace {

using views::DiagnosisView;
using Action = DiagnosisView::Action;

// Fixture that builds one DiagnosisView for the single drive disk6 with its volume NIKON. Each
// call to make stores the diagnosis in the model and then replaces the previous view.
class Diagnoses : public ViewFixture {
protected:
    // Its id is the key under which the tests read and write the model's diagnoses, expanded and
    // waiting sets.
    Drive drive = makeDrive("disk6", {"NIKON"});
    std::unique_ptr<DiagnosisView> view;

    // The base SetUp runs first, because listed and model come from ViewFixture. Only then is the
    // drive listed, so every test starts with disk6 known to the model.
    void SetUp() override {
        ViewFixture::SetUp();
        listed({drive});
    }

public:
    // Takes the first path in system.previewServices.paths; dereferencing begin() requires that
    // set to be non-empty.
    std::string previewService() const { return *system.previewServices.paths.begin(); }
    // The fourth field has to match what system.processes holds for the pid. The bring-forward
    // test shows that 2000 against 1000 makes the identity stale, and then nothing is activated.
    ProcessIdentity previewIdentity() const { return ProcessIdentity{1026, system.processes.user, previewService(), 1000, 0}; }
    // The preview service, refused with this file open for reading.
    Diagnosis previewRefusal(const std::string& path, bool force = false, std::optional<std::string> note = {}) const {
        // The file is opened "r" under the preview service's own pid 1026 and the current user, so
        // the refusal and the open file name the same process.
        OpenFile file(previewIdentity(), 1026, "QuickLookUIService", system.processes.user, "4", "r", "REG", path,
                      2'502'164'480);
        // force and note are passed straight through. With force set, the headline becomes
        // quickLook.unresponsive and the button becomes forceCloseAndRetry, and the note moves
        // from the action block to the details.
        return Diagnosis(EjectionFailure{1026, previewService(), "dissented by PID 1026"}, {file}, false,
                         std::move(note), previewIdentity(), force);
    }
    // A refusal by `executable`, holding `path`.
    Diagnosis refusal(const std::string& executable, const std::string& command, const std::string& path) const {
        // pid 88, uid 501 and the fourth field 1000 are exactly what system.processes.add(88, 501,
        // ..., 1000) registers later, so that registration makes the identity current.
        OpenFile file(ProcessIdentity{88, 501, executable, 1000, 0}, 88, command, 501, "3", "r", "REG", path, 10);
        // The blocker identity repeats the file's identity, so the bring-forward action and the
        // file row point at one process.
        return Diagnosis(EjectionFailure{88, executable, "dissented by PID 88"}, {file}, true, std::nullopt,
                         ProcessIdentity{88, 501, executable, 1000, 0}, false);
    }
protected:
    // The diagnosis is stored in the model before the view is built, because expand() reads it
    // back by drive id.
    DiagnosisView& make(const Diagnosis& diagnosis) {
        model->diagnoses.update([&](auto& map) { map[drive.id()] = diagnosis; });
        // Resetting the unique_ptr destroys the previous view, so a reference returned by an
        // earlier make must not be used after the next one.
        view = std::make_unique<DiagnosisView>(*model, drive, diagnosis);
        view->setPalette(light);
        // Lays the view out at a fixed width of 384, so visibility checks through shows() see a
        // real layout.
        layOut(view.get(), 384);
        return *view;
    }
    // Adds the drive to the expanded set, then re-syncs the view with the stored diagnosis so the
    // change shows at once.
    void expand() {
        model->expanded.update([&](auto& ids) { ids.insert(drive.id()); });
        // at() needs make to have stored a diagnosis under this id first.
        view->sync(drive, model->diagnoses().at(drive.id()));
    }
};

// One row of the headline table: how the diagnosis is built, which headline and action it must
// produce, and which labels surround the button.
struct HeadlineCase {
    const char* name;
    // Built from the fixture, because the preview-service path and the current user come from the
    // fixture's system.
    std::function<Diagnosis(const Diagnoses&)> diagnosis;
    // Computed from the diagnosis rather than fixed, so the expected text can depend on the
    // diagnosis it was built from.
    std::function<QString(const Diagnosis&)> headline;
    Action action;
    // A translation key. For Action::bringForward it is filled with the blocker's name; every
    // other action uses it as it stands.
    const char* button;
    const char* help;      // before the button, or nullptr
    const char* footnote;  // after the button, or nullptr
    bool secondRetry;      // the details end with another retry
    bool hasWindow = false;  // the blocker is an application the desktop knows
};
// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const HeadlineCase& c, std::ostream* out) { *out << c.name; }

// Adds the table parameter to the Diagnoses fixture, so each case gets a fresh drive and model.
class Headline : public Diagnoses, public ::testing::WithParamInterface<HeadlineCase> {};

TEST_P(Headline, HeadlineAndActionFitTheBlocker) {
    const HeadlineCase& c = GetParam();
    // Registering pid 88 as a regular application before the view is made is what turns the gimp
    // case into bringForward. Only that case sets hasWindow.
    if (c.hasWindow) workspace.applications[88] = ActivationPolicy::regular;
    const Diagnosis diagnosis = c.diagnosis(*this);
    DiagnosisView& shown = make(diagnosis);
    EXPECT_TRUE(shown.isRefusal());
    EXPECT_EQ(shown.headlineLabel()->text(), c.headline(diagnosis));
    // The primary file row and the authorization help exclude each other. NobodyNamed has no
    // files, so it is the case that shows the help.
    EXPECT_EQ(shows(shown.primaryFileRow(), &shown), diagnosis.primaryFile().has_value());
    EXPECT_EQ(shows(shown.authorizationHelpLabel(), &shown), !diagnosis.primaryFile());
    EXPECT_EQ(shown.action(), c.action);
    EXPECT_EQ(views::buttonText(shown.actionButton()),
              c.action == Action::bringForward ? key(c.button, {*diagnosis.blockerName()}) : key(c.button));
    EXPECT_EQ(shows(shown.actionHelpLabel(), &shown), c.help != nullptr);
    if (c.help) {
        EXPECT_EQ(shown.actionHelpLabel()->text(), key(c.help));
    }
    EXPECT_EQ(shows(shown.actionFootnoteLabel(), &shown), c.footnote != nullptr);
    if (c.footnote) {
        EXPECT_EQ(shown.actionFootnoteLabel()->text(), key(c.footnote));
    }
    // A refusal starts folded; the file list appears only after expand().
    EXPECT_FALSE(shows(shown.details(), &shown)) << "after a refusal the files wait for the toggle";

    expand();
    EXPECT_TRUE(shows(shown.details(), &shown));
    EXPECT_TRUE(shows(shown.divider(), &shown));
    // The second retry inside the details appears only for the cases marked secondRetry:
    // Spotlight, tar, gimp and NobodyNamed.
    EXPECT_EQ(shows(shown.detailsRetryButton(), &shown), c.secondRetry);
}

// The lambda names each generated test after HeadlineCase::name.
INSTANTIATE_TEST_SUITE_P(
    Views, Headline,
    ::testing::Values(
        HeadlineCase{"PreviewOfAVideoInCapitals",
                     [](const Diagnoses& f) {
                         // The upper-case extension must still count as a video, giving
                         // videoBlockedEjection, while report.pdf below gets the headline for
                         // files.
                         return f.previewRefusal("/Volumes/NIKON/DCIM/CLIP0001.MOV");
                     },
                     [](const Diagnosis&) { return key("quickLook.videoBlockedEjection"); }, Action::closeQuickLook,
                     "quickLook.closeAndRetry", "quickLook.closeHelp", nullptr, false},
        HeadlineCase{"PreviewOfADocument",
                     [](const Diagnoses& f) {
                         // Same blocker as the video case, but a document, so only the headline
                         // changes; the button and the help stay the same.
                         return f.previewRefusal("/Volumes/NIKON/report.pdf");
                     },
                     [](const Diagnosis&) { return key("quickLook.fileBlockedEjection"); }, Action::closeQuickLook,
                     "quickLook.closeAndRetry", "quickLook.closeHelp", nullptr, false},
        HeadlineCase{"PreviewThatMustBeForced",
                     [](const Diagnoses& f) {
                         // Forced with a note: the headline becomes unresponsive and the button
                         // forceCloseAndRetry, while the help text is unchanged.
                         return f.previewRefusal("/Volumes/NIKON/clip.mov", true,
                                                                               "Still open");
                     },
                     [](const Diagnosis&) { return key("quickLook.unresponsive"); }, Action::closeQuickLook,
                     "quickLook.forceCloseAndRetry", "quickLook.closeHelp", nullptr, false},
        HeadlineCase{"Indexer",
                     [](const Diagnoses& f) {
                         // An indexer path ending in mds is named Spotlight. It is offered its
                         // settings with blocker help, and the details keep a retry.
                         return f.refusal(
                             "/System/Library/Frameworks/CoreServices.framework/Frameworks/Metadata.framework/"
                             "Support/mds",
                             "mds", "/Volumes/NIKON/.Spotlight-V100/store.db");
                     },
                     [](const Diagnosis&) { return key("diagnosis.blockedBy", {std::string("Spotlight")}); },
                     Action::openSpotlightSettings, "spotlight.showSettings", "spotlight.blockerHelp", nullptr, true},
        HeadlineCase{"CommandLineTool",
                     [](const Diagnoses& f) {
                         // A plain command-line tool with no known window gets only a retry, with
                         // neither help nor footnote.
                         return f.refusal("/usr/bin/tar", "tar", "/Volumes/NIKON/a.tar");
                     },
                     [](const Diagnosis&) { return key("diagnosis.blockedBy", {std::string("tar")}); }, Action::retry,
                     "ejection.retryEjection", nullptr, nullptr, true},
        HeadlineCase{"ApplicationWithAWindow",
                     [](const Diagnoses& f) {
                         // With hasWindow set, gimp is offered bringForward, named in the button,
                         // with a footnote about closing the file.
                         return f.refusal("/usr/bin/gimp", "gimp", "/Volumes/NIKON/a.xcf");
                     },
                     [](const Diagnosis&) { return key("diagnosis.blockedBy", {std::string("gimp")}); },
                     Action::bringForward, "diagnosis.openBlocker", nullptr, "diagnosis.closeFileHelp", true, true},
        HeadlineCase{"NobodyNamed",
                     [](const Diagnoses&) {
                         // No pid, no path and no files: the headline says the blocker is unknown,
                         // the only action is retry, and primaryFile() is empty.
                         return Diagnosis(EjectionFailure{std::nullopt, std::nullopt, "busy"}, {}, false, std::nullopt,
                                          std::nullopt, false);
                     },
                     [](const Diagnosis&) { return key("diagnosis.unknownBlocker"); }, Action::retry,
                     "ejection.retryEjection", nullptr, nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Clicking the action activates the blocker only while its identity still matches the process
// table, and never from a view built on a preview model.
TEST_F(Diagnoses, BringForwardNamesTheBlockerAndActivatesItOutsidePreview) {
    workspace.applications[88] = ActivationPolicy::regular;
    DiagnosisView& shown = make(refusal("/usr/bin/gimp", "gimp", "/Volumes/NIKON/a.xcf"));
    EXPECT_EQ(views::buttonText(shown.actionButton()), key("diagnosis.openBlocker", {std::string("gimp")}));
    // The number now belongs to another program: nothing is brought forward.
    system.processes.add(88, 501, "/usr/bin/gimp", 2000);
    // The process table now holds 2000 for pid 88, against the 1000 in the diagnosis, so the click
    // is ignored.
    shown.actionButton()->click();
    EXPECT_TRUE(workspace.activated.empty());
    // Re-adding pid 88 with 1000 restores the match, and the next click activates exactly 88.
    system.processes.add(88, 501, "/usr/bin/gimp", 1000);
    shown.actionButton()->click();
    EXPECT_EQ(workspace.activated, std::vector<std::int32_t>{88});

    // makeModel(true) rebuilds the model; the message below shows that a view on it activates
    // nothing.
    makeModel(true);
    DiagnosisView preview(*model, drive, refusal("/usr/bin/gimp", "gimp", "/Volumes/NIKON/a.xcf"));
    preview.actionButton()->click();
    // The list still holds only the earlier 88, which proves the second click added nothing.
    EXPECT_EQ(workspace.activated, std::vector<std::int32_t>{88}) << "a preview shows nothing";
}

// Where the note goes depends on force: in the details when forced, in the action block otherwise,
// and amber in both places.
TEST_F(Diagnoses, ForcedCloseKeepsTheNoteOutOfTheActionBlock) {
    DiagnosisView& forced = make(previewRefusal("/Volumes/NIKON/clip.mov", true, "Quick Look did not close"));
    // With force the action block stays free of the note even before the details are opened.
    EXPECT_FALSE(shows(forced.actionNoteLabel(), &forced));
    expand();
    EXPECT_TRUE(shows(forced.detailsNoteLabel(), &forced));
    EXPECT_EQ(forced.detailsNoteLabel()->text(), "Quick Look did not close");
    EXPECT_EQ(forced.detailsNoteLabel()->colour(), views::amber(light));

    // This make replaces the forced view, so forced must not be touched after this line.
    DiagnosisView& polite = make(previewRefusal("/Volumes/NIKON/clip.mov", false, "Look <b>here</b>"));
    EXPECT_TRUE(shows(polite.actionNoteLabel(), &polite));
    EXPECT_EQ(polite.actionNoteLabel()->text(), "Look <b>here</b>");
    EXPECT_EQ(polite.actionNoteLabel()->colour(), views::amber(light));
}

TEST_F(Diagnoses, EachActionCallsItsOperation) {
    // Closing the preview marks the drive busy and shows the closing activity until the queued
    // work runs.
    make(previewRefusal("/Volumes/NIKON/clip.mov")).actionButton()->click();
    EXPECT_EQ(model->busyID(), drive.id());
    EXPECT_EQ(model->activity(), L10n::text("quickLook.closing"));
    // The relaunch stub clears attached and reports Ejected, which stands for the drive being gone
    // after the close.
    operations.onRelaunch = [&](const Drive&, const Diagnosis&, bool) -> EjectionResult {
        attached = {};
        return Ejected{};
    };
    // The queued work runs only here, so relaunch is counted after this call and not at the click.
    run.finishAllWork();
    EXPECT_EQ(callCount("relaunch disk6"), 1);
    // The drive is listed again because the relaunch stub removed it, and the following makes need
    // it present.
    listed({drive});

    operations.onSpotlightStatus = [](const MountedVolume&) { return SpotlightStatus::enabled; };
    // With Spotlight reported enabled, the action opens the settings page for this drive instead
    // of ejecting.
    make(refusal("/System/Library/mds", "mds", "/Volumes/NIKON/x")).actionButton()->click();
    EXPECT_EQ(model->settingsDriveID(), drive.id());
    run.finishAllWork();

    // The eject stub detaches the drive, so the single counted eject comes from the details retry
    // alone.
    operations.onEject = [&](const Drive&) -> EjectionResult {
        attached = {};
        return Ejected{};
    };
    DiagnosisView& tool = make(refusal("/usr/bin/tar", "tar", "/Volumes/NIKON/a.tar"));
    expand();
    // The details retry exists only once the view is expanded, because tar has secondRetry.
    tool.detailsRetryButton()->click();
    run.finishAllWork();
    EXPECT_EQ(callCount("eject disk6"), 1);
}

// A different busyID disables every action in this view, even though this drive itself is idle.
TEST_F(Diagnoses, ActionsWaitWhileAnyDriveIsBusy) {
    DiagnosisView& shown = make(refusal("/usr/bin/tar", "tar", "/Volumes/NIKON/a.tar"));
    // Marking the diagnosis incomplete is what makes completeListButton present, so its disabled
    // state can be checked too.
    model->diagnoses.update([&](auto& map) { map[drive.id()].complete = false; });
    // Any id other than disk6's counts; here "elsewhere" stands for another drive's work.
    model->busyID = std::string("elsewhere");
    expand();
    EXPECT_FALSE(shown.actionButton()->isEnabled());
    EXPECT_FALSE(shown.detailsRetryButton()->isEnabled());
    EXPECT_FALSE(shown.completeListButton()->isEnabled());
    for (auto* row : shown.fileRows()) {
        EXPECT_FALSE(row->actions()->showButton()->isEnabled());
        EXPECT_FALSE(row->actions()->stopButton()->isEnabled());
    }
}

// A scan finding, not a refusal, hides the headline, the action, the wait toggle and the divider,
// and shows the files already unfolded.
TEST_F(Diagnoses, WithoutARefusalOnlyTheFilesAreListed) {
    const OpenFile a = openFile(77, "/Volumes/NIKON/a.txt");
    const OpenFile b = openFile(78, "/Volumes/NIKON/sub/b.txt", "w");
    DiagnosisView& shown = make(scanFinding({a, b}));
    EXPECT_FALSE(shown.isRefusal());
    EXPECT_FALSE(shows(shown.headlineLabel(), &shown));
    EXPECT_FALSE(shows(shown.actionButton(), &shown));
    EXPECT_FALSE(shows(shown.waitToggle(), &shown));
    EXPECT_TRUE(shows(shown.details(), &shown));
    EXPECT_FALSE(shows(shown.divider(), &shown));
    EXPECT_FALSE(shows(shown.noFilesLabel(), &shown));
    EXPECT_FALSE(shows(shown.detailsRetryButton(), &shown));
    // scanFinding with no second argument counts as complete here, so there is no administrator
    // scan to offer.
    EXPECT_FALSE(shows(shown.completeListButton(), &shown)) << "a complete scan";
    const auto rows = shown.fileRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->file(), a);
    // A row splits the path at its last slash into name and location, and the tooltip keeps the
    // whole path.
    EXPECT_EQ(rows[1]->nameLabel()->text(), "b.txt");
    EXPECT_EQ(rows[1]->locationLabel()->text(), "/Volumes/NIKON/sub");
    EXPECT_EQ(views::toolTipText(rows[1]), "/Volumes/NIKON/sub/b.txt");

    // An empty scan shows noFilesLabel instead of rows.
    DiagnosisView& empty = make(scanFinding({}));
    EXPECT_TRUE(shows(empty.noFilesLabel(), &empty));
    EXPECT_EQ(empty.noFilesLabel()->text(), key("diagnosis.noOpenFiles"));
}

// An incomplete scan (false) offers the complete list with the authorization prompt, and clicking
// it asks for an admin diagnose.
TEST_F(Diagnoses, AnIncompleteScanOffersTheAdministratorScan) {
    DiagnosisView& shown = make(scanFinding({openFile(77, "/Volumes/NIKON/a.txt")}, false));
    ASSERT_TRUE(shows(shown.completeListButton(), &shown));
    EXPECT_EQ(views::buttonText(shown.completeListButton()), key("diagnosis.completeList"));
    EXPECT_EQ(shown.authorizationPromptLabel()->text(), key("authorization.prompt"));
    // The stub returns an empty finding so the work can finish; only the call itself is counted.
    operations.onDiagnose = [](const Drive&, const std::optional<EjectionFailure>&, bool) { return scanFinding({}); };
    shown.completeListButton()->click();
    run.finishAllWork();
    // The call is recorded as "diagnose disk6 admin", so the button must request the administrator
    // scan and not a plain rescan.
    EXPECT_EQ(callCount("diagnose disk6 admin"), 1);
}

// Root already looked into every process it could: no administrator prompt
// is offered; what stayed out of reach even so is said plainly.
TEST_F(Diagnoses, RootIsNotOfferedThePrompt) {
    // User 0 makes the current process root, for which the administrator prompt would add nothing.
    system.processes.user = 0;
    DiagnosisView& incomplete = make(scanFinding({openFile(77, "/Volumes/NIKON/a.txt")}, false));
    EXPECT_FALSE(shows(incomplete.completeListButton(), &incomplete));
    EXPECT_TRUE(shows(incomplete.authorizationPromptLabel(), &incomplete));
    // Root still sees what stayed unreachable, in the beyondReach text instead of the prompt.
    EXPECT_EQ(incomplete.authorizationPromptLabel()->text(), key("diagnosis.beyondReach"));
    // A complete scan as root shows neither the button nor the label.
    DiagnosisView& complete = make(scanFinding({openFile(77, "/Volumes/NIKON/a.txt")}, true));
    EXPECT_FALSE(shows(complete.completeListButton(), &complete));
    EXPECT_FALSE(shows(complete.authorizationPromptLabel(), &complete));
}

// One open file: its path and access letter, the expected icon, the primary location, and the
// row's access and location texts.
struct FileCase {
    const char* name;
    std::string path;
    std::string access;
    std::string symbol;
    QString primaryLocation;
    QString rowAccess;
    QString rowLocation;
};
void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class PrimaryFile : public Diagnoses, public ::testing::WithParamInterface<FileCase> {};

// The primary file's icon and location come from where and how the file is open; the expanded row
// says the same in its own words.
TEST_P(PrimaryFile, IconAndLocationSayWhereAndHowTheFileIsOpen) {
    const FileCase& c = GetParam();
    OpenFile file = openFile(88, c.path, c.access);
    // The size is set so the location reads as ByteText::format(2'500'000) followed by " · " and
    // the primary location.
    file.bytes = 2'500'000;
    DiagnosisView& shown = make(refusalBy(88, {file}));
    ASSERT_TRUE(shows(shown.primaryFileRow(), &shown));
    EXPECT_FALSE(shows(shown.authorizationHelpLabel(), &shown));
    EXPECT_EQ(shown.primaryFileIcon()->symbol(), c.symbol);
    EXPECT_EQ(shown.primaryFileName()->text(), views::qt(lastPathComponent(c.path)));
    // The middle dot, U+00B7, separates the size from the location text.
    EXPECT_EQ(shown.primaryFileLocation()->text(), views::qt(ByteText::format(2'500'000)) + " \u00B7 " + c.primaryLocation);
    expand();
    const auto rows = shown.fileRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->accessLabel()->text(), c.rowAccess);
    EXPECT_EQ(rows[0]->locationLabel()->text(), c.rowLocation);
    // The names the user may need elsewhere can be selected and copied.
    EXPECT_TRUE(shown.primaryFileName()->isSelectable());
    for (const auto* label : {rows[0]->programLabel(), rows[0]->nameLabel(), rows[0]->locationLabel()})
        EXPECT_TRUE(label->isSelectable());
    // Only the access label is not selectable, while program, name and location can be copied.
    EXPECT_FALSE(rows[0]->accessLabel()->isSelectable());
}

// Both the .Trashes and the .Trash-1000 layouts give the trash symbol and trash.onDrive in place
// of the folder. "u" reads as open for writing in the primary line and as read-write in the row,
// and an empty access falls back to reading and unspecified.
INSTANTIATE_TEST_SUITE_P(
    Views, PrimaryFile,
    ::testing::Values(FileCase{"InTheMacTrash", "/Volumes/NIKON/.Trashes/501/old.mov", "r", "trash",
                               key("trash.onDrive"), key("access.read"), key("trash.onDrive")},
                      FileCase{"InTheFreedesktopTrash", "/Volumes/NIKON/.Trash-1000/files/old.mov", "w", "trash",
                               key("trash.onDrive"), key("access.write"), key("trash.onDrive")},
                      FileCase{"ReadAndWritten", "/Volumes/NIKON/db/notes.sqlite", "u", "doc",
                               key("access.openForWriting"), key("access.readWrite"), "/Volumes/NIKON/db"},
                      FileCase{"Read", "/Volumes/NIKON/a.txt", "r", "doc", key("access.openForReading"),
                               key("access.read"), "/Volumes/NIKON"},
                      FileCase{"AccessNotReported", "/Volumes/NIKON/a.txt", "", "doc", key("access.openForReading"),
                               key("access.unspecified"), "/Volumes/NIKON"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both toggle texts and symbols follow the model's expanded and waiting sets after a sync.
TEST_F(Diagnoses, ListAndWaitTogglesFollowTheModel) {
    DiagnosisView& shown = make(refusal("/usr/bin/tar", "tar", "/Volumes/NIKON/a.tar"));
    EXPECT_EQ(views::buttonText(shown.listToggle()), key("access.showFiles"));
    EXPECT_EQ(shown.listToggle()->symbol(), "plus");
    EXPECT_EQ(views::buttonText(shown.waitToggle()), key("ejection.waitAndEject"));
    EXPECT_EQ(shown.waitToggle()->symbol(), "clock");
    // The wait toggle is kept at least 32 pixels high.
    EXPECT_GE(shown.waitToggle()->height(), 32);
    EXPECT_FALSE(shows(shown.waitingHelpLabel(), &shown));

    // The list toggle writes to the model: expanded then holds exactly this drive.
    shown.listToggle()->click();
    EXPECT_EQ(model->expanded(), std::set<std::string>{drive.id()});
    // Waiting is set in the model directly, so sync is needed before the texts change to cancel.
    model->waiting.update([&](auto& ids) { ids.insert(drive.id()); });
    shown.sync(drive, model->diagnoses().at(drive.id()));
    EXPECT_EQ(views::buttonText(shown.listToggle()), key("access.hideList"));
    EXPECT_EQ(shown.listToggle()->symbol(), "minus");
    EXPECT_EQ(views::buttonText(shown.waitToggle()), key("ejection.cancelWaiting"));
    EXPECT_EQ(shown.waitToggle()->symbol(), "xmark.circle");
    EXPECT_TRUE(shows(shown.waitingHelpLabel(), &shown));
    EXPECT_EQ(shown.waitingHelpLabel()->text(), key("ejection.waitingHelp", {L10n::appName()}));
}

// Fixture holding one file open for writing by pid 77 in a complete scan, with its row's show and
// stop actions.
class FileActions : public Diagnoses {
protected:
    const OpenFile file = openFile(77, "/Volumes/NIKON/a.txt", "w");
    views::FileProcessActions* actions = nullptr;

    void SetUp() override {
        Diagnoses::SetUp();
        make(scanFinding({file}));
        // The scan has exactly one file, so the first row is its row.
        actions = view->fileRows().front()->actions();
    }
    // Finds the confirmation's button by its translated title and returns nullptr when no title
    // matches.
    QPushButton* button(const char* title) const {
        for (QAbstractButton* candidate : actions->confirmation()->buttons())
            if (views::buttonText(candidate) == key(title)) return static_cast<QPushButton*>(candidate);
        return nullptr;
    }
};

// Stop first records the target and asks. Cancel clears both, and no stop is ever requested.
TEST_F(FileActions, StopAsksFirstAndCancelLeavesTheProcessAlone) {
    EXPECT_EQ(actions->stopButton()->objectName(), "stop-process-" + views::qt(file.id()));
    EXPECT_EQ(actions->stopButton()->accessibleName(), key("process.stopHint", {std::string("Editor"), std::string("77")}));
    ASSERT_TRUE(actions->stopButton()->isEnabled());
    EXPECT_FALSE(actions->target());

    // The click alone sets the target and opens the box; nothing reaches the model yet.
    actions->stopButton()->click();
    EXPECT_EQ(actions->target(), file);
    EXPECT_TRUE(actions->isShowingConfirmation());
    QMessageBox* box = actions->confirmation();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), key("process.confirmStop", {std::string("Editor")}));
    EXPECT_EQ(box->informativeText(), key("process.stopWarning", {std::string("77")}));
    const auto buttons = box->buttons();
    // The order is cancel, then stop, then force stop, with cancel as the reject role and both
    // stops destructive.
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(views::buttonText(buttons[0]), key("app.cancel"));
    EXPECT_EQ(box->buttonRole(buttons[0]), QMessageBox::RejectRole);
    EXPECT_EQ(views::buttonText(buttons[1]), key("process.stop"));
    EXPECT_EQ(box->buttonRole(buttons[1]), QMessageBox::DestructiveRole);
    EXPECT_EQ(views::buttonText(buttons[2]), key("process.forceStop"));
    EXPECT_EQ(box->buttonRole(buttons[2]), QMessageBox::DestructiveRole);

    // A redraw meanwhile keeps the row and its question.
    view->sync(drive, model->diagnoses().at(drive.id()));
    EXPECT_EQ(view->fileRows().front()->actions(), actions);
    EXPECT_EQ(actions->confirmation(), box);

    // After cancel no stop is counted and the model never becomes busy.
    button("app.cancel")->click();
    // Lets queued handling of the click finish before the target and the box are checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(actions->target());
    EXPECT_FALSE(actions->isShowingConfirmation());
    EXPECT_FALSE(actions->confirmation());
    run.finishAllWork();
    EXPECT_EQ(callCount("stop 77"), 0);
    EXPECT_EQ(callCount("stop 77 force"), 0);
    EXPECT_FALSE(model->busyID());
}

// Each destructive button passes the target to the model, plain stop once and force stop once.
TEST_F(FileActions, TheStopButtonsAskTheModelToStopTheTarget) {
    operations.onStop = [](const OpenFile&, const Drive&, bool) {};
    // Any diagnose the work triggers returns an empty finding, so finishAllWork can complete.
    operations.onDiagnose = [](const Drive&, const std::optional<EjectionFailure>&, bool) { return scanFinding({}); };
    // The loop clicks stop again for the second title, because the box closes after each choice.
    for (const char* title : {"process.stop", "process.forceStop"}) {
        actions->stopButton()->click();
        button(title)->click();
        QCoreApplication::processEvents();
        EXPECT_FALSE(actions->isShowingConfirmation());
        run.finishAllWork();
    }
    EXPECT_EQ(callCount("stop 77"), 1);
    EXPECT_EQ(callCount("stop 77 force"), 1);
}

// A file whose process belongs to uid 0 cannot be stopped by this user, so the button is disabled
// and explains why.
TEST_F(FileActions, AProcessThatMayNotBeStoppedSaysSo) {
    OpenFile foreign = file;
    foreign.uid = 0;
    // Both the file's uid and its identity's uid are changed, and the test expects the button
    // disabled with both set to 0.
    foreign.processIdentity->uid = 0;
    view->sync(drive, scanFinding({foreign}));
    EXPECT_FALSE(actions->stopButton()->isEnabled());
    EXPECT_EQ(views::toolTipText(actions->stopButton()), key("process.cannotStop", {L10n::appName()}));
}

// Show is enabled only for a program the process table and the workspace both know. A click after
// the program has gone sets the model's error.
TEST_F(FileActions, ShowActivatesTheProgramOrReportsThatItCannot) {
    EXPECT_EQ(actions->showButton()->objectName(), "show-process-" + views::qt(file.id()));
    EXPECT_TRUE(actions->showButton()->hasBadge());
    // Before pid 77 is registered anywhere, the button stays disabled and its tooltip says there
    // is no window.
    EXPECT_FALSE(actions->showButton()->isEnabled()) << "nothing is known of the program";
    EXPECT_EQ(views::toolTipText(actions->showButton()), key("process.noWindow"));

    // The process is registered first, then the application; the sync afterwards turns the button
    // on.
    system.processes.add(77, 501, "/Applications/Editor", 1000);
    workspace.applications[77] = ActivationPolicy::regular;
    view->sync(drive, model->diagnoses().at(drive.id()));
    ASSERT_TRUE(actions->showButton()->isEnabled());
    EXPECT_EQ(views::toolTipText(actions->showButton()), key("process.show", {std::string("Editor"), std::string("77")}));
    actions->showButton()->click();
    EXPECT_EQ(workspace.activated, std::vector<std::int32_t>{77});
    EXPECT_FALSE(model->error());

    // The program ended since the list was drawn.
    workspace.applications.clear();
    actions->showButton()->click();
    EXPECT_EQ(model->error(), L10n::text("process.windowUnavailable"));
}

// Markup in a file or program name is kept as text in the labels, the tooltip and the stop
// question.
TEST_F(Diagnoses, MarkupInAFileOrProgramNameIsShownAsTyped) {
    OpenFile file = openFile(88, "/Volumes/NIKON/<b>bold &amp; x.txt");
    file.command = "<i>tool</i>";
    DiagnosisView& shown = make(refusalBy(88, {file}));
    EXPECT_EQ(shown.primaryFileName()->text(), "<b>bold &amp; x.txt");
    expand();
    const auto rows = shown.fileRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->programLabel()->text(), "<i>tool</i>");
    EXPECT_EQ(views::toolTipText(rows[0]), views::qt(file.path));
    // The tooltip is the bare path, and it must not carry the file name's "<b>" as markup.
    EXPECT_FALSE(rows[0]->toolTip().contains("<b>"));
    rows[0]->actions()->stopButton()->click();
    QMessageBox* box = rows[0]->actions()->confirmation();
    ASSERT_TRUE(box);
    // The confirmation is plain text, so the command "<i>tool</i>" appears in the question just as
    // typed.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), key("process.confirmStop", {std::string("<i>tool</i>")}));
}

}  // namespace
}  // namespace vantrel::testing
