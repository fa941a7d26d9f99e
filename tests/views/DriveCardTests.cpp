// A drive's card: what it says about open files, the eject button, the
// disclosure, its volumes, and names that try to be markup or too long.

#include "CardTesting.h"

#include "views/DiagnosisView.h"
#include "views/ActionButton.h"
#include "views/DriveCard.h"
#include "views/DriveStorageView.h"
#include "views/IconLabel.h"
#include "views/LabelButton.h"
#include "views/ProgressSpinner.h"
#include "views/SupportIconButton.h"
#include "views/Symbols.h"
#include "views/TextLabel.h"
#include "views/VolumeStorageView.h"

#include <QPushButton>
#include <memory>

namespace vantrel::testing {
namespace {

using views::DriveCard;

class Card : public ViewFixture {
protected:
    // The tests reassign this drive and call listed again before make(), because make() reads the
    // field at the moment it is called.
    Drive drive = makeDrive("disk6", {"NIKON"});
    std::unique_ptr<DriveCard> card;

    // The drive is listed before any card exists, so a card built by make() finds its drive in the
    // model.
    void SetUp() override {
        ViewFixture::SetUp();
        listed({drive});
    }
    DriveCard& make(const QPalette& palette) {
        // Assigning the new card destroys the previous one. Each pass of a palette loop therefore
        // gets a fresh card built from the model state the test set beforehand.
        card = std::make_unique<DriveCard>(*model, drive);
        card->setPalette(palette);
        // The card is laid out at its preferred width so that checks on geometry see real sizes.
        // These include the disclosure height, the storage width and truncation.
        layOut(card.get(), DriveCard::preferredWidth);
        return *card;
    }
    DriveCard& make() { return make(light); }
    // The diagnosis entry for the drive is replaced. Visibility is only ever added, so passing
    // false keeps any id an earlier call or test step already inserted.
    void setDiagnosis(const Diagnosis& diagnosis, bool visible) {
        model->diagnoses.update([&](auto& map) { map[drive.id()] = diagnosis; });
        if (visible) model->visibleDiagnoses.update([&](auto& ids) { ids.insert(drive.id()); });
    }
};

// Each case pairs the model's scan state with what the card must show: the access line's text and
// symbol, whether it is amber rather than secondary, the detail text, and whether eject is
// available.
struct AccessCase {
    const char* name;
    std::optional<AccessSummary> summary;
    bool scanFailed;
    QString line;
    std::string symbol;
    bool amber;
    QString detail;
    bool ejectable;
};
// Prints only the case name when a parameterised test fails, instead of gtest's byte dump of the
// struct.
void PrintTo(const AccessCase& c, std::ostream* out) { *out << c.name; }

class CardAccess : public Card, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(CardAccess, LinesIconColourAndEjectButtonFollowTheScan) {
    const AccessCase c = GetParam();
    // With no summary, the map gets no entry for the drive at all, which the table treats as the
    // state before the first scan.
    if (c.summary) model->accessSummaries.update([&](auto& map) { map[drive.id()] = *c.summary; });
    if (c.scanFailed) model->accessErrors.update([&](auto& ids) { ids.insert(drive.id()); });
    // Colours come from the palette, so the same expectations run once under the light palette and
    // once under the dark one, each time on a new card.
    for (bool darkMode : {false, true}) {
        const QPalette& palette = darkMode ? dark : light;
        DriveCard& view = make(palette);
        EXPECT_EQ(view.accessLine()->text(), c.line);
        EXPECT_EQ(view.accessLine()->symbol(), c.symbol);
        EXPECT_EQ(view.accessLine()->colour(), c.amber ? views::amber(palette) : views::secondary(palette));
        EXPECT_EQ(view.accessDetailLabel()->text(), c.detail);
        EXPECT_EQ(view.accessDetailLabel()->colour(), views::secondary(palette));
        EXPECT_EQ(views::toolTipText(view.accessBlock()), key("access.summaryHelp"));
        // Across the table, eject is unavailable before the first scan and while a file is open
        // for writing. It stays available after a failed scan and when files are only open for
        // reading.
        EXPECT_EQ(view.ejectButton()->available(), c.ejectable);
    }
}

// In the last row, AccessSummary{2, 1, false} puts 2 in the file-count line and 1 in the writing
// detail, switches the symbol to the triangle and makes eject unavailable. With {2, 0, false} the
// line is amber, but the symbol and detail stay as when nothing is open.
INSTANTIATE_TEST_SUITE_P(
    Views, CardAccess,
    ::testing::Values(
        AccessCase{"BeforeTheFirstScan", std::nullopt, false, key("access.checking"), "clock", false,
                   key("ejection.macOSChecks"), false},
        AccessCase{"AfterAFailedScan", std::nullopt, true, key("access.unverified"), "clock", false,
                   key("ejection.macOSChecks"), true},
        AccessCase{"NothingOpen", AccessSummary{0, 0, false}, false, key("access.noFiles"), "doc", false,
                   key("ejection.macOSChecks"), true},
        AccessCase{"FilesOpenForReading", AccessSummary{2, 0, false}, false, key("access.fileCount", {2}), "doc",
                   true, key("ejection.macOSChecks"), true},
        AccessCase{"AFileOpenForWriting", AccessSummary{2, 1, false}, false, key("access.fileCount", {2}),
                   "exclamationmark.triangle", true, key("access.writing", {1}), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Card, EjectButtonIsNamedAndSaysRetryAfterARefusal) {
    // Giving the drive a summary moves the card past the first-scan state, where the table shows
    // eject unavailable.
    model->accessSummaries.update([&](auto& map) { map[drive.id()] = AccessSummary{}; });
    DriveCard& view = make();
    QPushButton* eject = view.ejectButton();
    EXPECT_EQ(eject->objectName(), "eject-disk6");
    EXPECT_EQ(views::buttonText(eject), key("ejection.eject"));
    EXPECT_EQ(views::toolTipText(eject), key("ejection.help"));

    // The card re-reads the model only through sync(drive), so every model change here is followed
    // by a sync before checking. A scan finding leaves the label at Eject; only a refusal turns it
    // into Retry.
    setDiagnosis(scanFinding({}), false);
    view.sync(drive);
    EXPECT_EQ(views::buttonText(eject), key("ejection.eject")) << "a scan alone is no refusal";
    setDiagnosis(refusalBy(77, {openFile(77, "/Volumes/NIKON/a.txt")}), false);
    view.sync(drive);
    EXPECT_EQ(views::buttonText(eject), key("ejection.retry"));

    // The stubbed eject empties the attached drives and reports success. finishAllWork then runs
    // the queued work, so the click's operation has completed before the call count is checked.
    operations.onEject = [&](const Drive&) -> EjectionResult {
        attached = {};
        return Ejected{};
    };
    eject->click();
    run.finishAllWork();
    EXPECT_EQ(callCount("eject disk6"), 1);
}

TEST_F(Card, WhileItsDriveIsBusyASpinnerAndTheActivityReplaceTheButton) {
    model->accessSummaries.update([&](auto& map) { map[drive.id()] = AccessSummary{}; });
    DriveCard& view = make();
    // The card is shown so that isVisible reflects the card's own show and hide decisions rather
    // than a hidden window.
    view.show();
    EXPECT_FALSE(view.progressIndicator()->isSpinning());
    EXPECT_FALSE(shows(view.activityLabel(), &view));

    model->busyID = drive.id();
    // The activity text carries markup on purpose. The label must return it unchanged, as typed.
    model->activity = "Ejecting <b>now</b>";
    view.sync(drive);
    EXPECT_TRUE(view.progressIndicator()->isVisible());
    EXPECT_TRUE(view.progressIndicator()->isSpinning());
    EXPECT_FALSE(view.ejectButton()->isVisible());
    EXPECT_TRUE(view.activityLabel()->isVisible());
    EXPECT_EQ(view.activityLabel()->text(), "Ejecting <b>now</b>");
    EXPECT_EQ(view.activityLabel()->colour(), views::secondary(light));
    EXPECT_FALSE(view.toolRow()->isEnabled());

    // Another drive's operation: this card's tools wait, its button stays.
    model->busyID = std::string("other");
    view.sync(drive);
    EXPECT_FALSE(view.progressIndicator()->isSpinning()) << "no timer runs for a hidden indicator";
    EXPECT_TRUE(view.ejectButton()->isVisible());
    EXPECT_FALSE(view.ejectButton()->available());
    EXPECT_FALSE(view.activityLabel()->isVisible());
    EXPECT_FALSE(view.toolRow()->isEnabled());
    EXPECT_FALSE(view.disclosureButton()->isEnabled());

    // Clearing the busy id re-enables the tool row, the disclosure and eject on the next sync.
    model->busyID = std::nullopt;
    view.sync(drive);
    EXPECT_TRUE(view.toolRow()->isEnabled());
    EXPECT_TRUE(view.disclosureButton()->isEnabled());
    EXPECT_TRUE(view.ejectButton()->available());
}

// Which diagnosis, if any, a disclosure case installs before the card is built.
enum class Shown { nothing, scan, refusal };

struct DisclosureCase {
    const char* name;
    Shown diagnosis;
    bool open;
    const char* title;
    bool amber;
    bool showsView;
    const char* accessibleName;
};
void PrintTo(const DisclosureCase& c, std::ostream* out) { *out << c.name; }

class CardDisclosure : public Card, public ::testing::WithParamInterface<DisclosureCase> {};

TEST_P(CardDisclosure, TitleSymbolColourAndValueFollowTheDiagnosis) {
    const DisclosureCase c = GetParam();
    // Both diagnoses are installed with visible set to false. Openness comes only from c.open, so
    // OpenWithoutADiagnosisYet has a visible id but no diagnosis.
    if (c.diagnosis == Shown::scan) setDiagnosis(scanFinding({openFile(77, "/Volumes/NIKON/a.txt")}), false);
    if (c.diagnosis == Shown::refusal) setDiagnosis(refusalBy(77, {openFile(77, "/Volumes/NIKON/a.txt")}), false);
    if (c.open) model->visibleDiagnoses.update([&](auto& ids) { ids.insert(drive.id()); });
    for (bool darkMode : {false, true}) {
        const QPalette& palette = darkMode ? dark : light;
        DriveCard& view = make(palette);
        views::LabelButton* disclosure = view.disclosureButton();
        EXPECT_EQ(disclosure->objectName(), "access-toggle-disk6");
        EXPECT_EQ(views::buttonText(disclosure), key(c.title));
        // The plus or minus symbol follows only whether the disclosure is open, whatever the
        // diagnosis. Colour and title follow the diagnosis kind.
        EXPECT_EQ(disclosure->symbol(), c.open ? "minus" : "plus");
        EXPECT_EQ(disclosure->colour(), c.amber ? views::amber(palette) : views::secondary(palette));
        EXPECT_GE(disclosure->height(), 38);
        EXPECT_EQ(accessible(disclosure, QAccessible::Value), key(c.open ? "access.expanded" : "access.collapsed"));
        // Named with its drive, and expanded or collapsed as a state a reader announces.
        EXPECT_EQ(accessible(disclosure, QAccessible::Name), key(c.accessibleName, {drive.name}));
        // The state flags are read through the accessibility interface, because that is what a
        // screen reader gets.
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(disclosure);
        EXPECT_TRUE(element->state().expandable);
        EXPECT_EQ(element->state().expanded, c.open);
        EXPECT_EQ(element->state().collapsed, !c.open);
        // A DiagnosisView exists only when the drive is open and has a diagnosis. ScanOpen and
        // RefusalOpen get one; OpenWithoutADiagnosisYet does not.
        EXPECT_EQ(view.diagnosisView() != nullptr, c.showsView);
        if (view.diagnosisView()) {
            EXPECT_EQ(view.diagnosisView()->isRefusal(), c.diagnosis == Shown::refusal);
        }
    }
}

// A scan uses the same access keys and secondary colour as no diagnosis. Only a refusal switches
// to the diagnosis keys and amber.
INSTANTIATE_TEST_SUITE_P(
    Views, CardDisclosure,
    ::testing::Values(DisclosureCase{"NothingExamined", Shown::nothing, false, "access.showFiles", false, false, "access.showDriveFiles"},
                      DisclosureCase{"OpenWithoutADiagnosisYet", Shown::nothing, true, "access.hideFiles", false, false, "access.hideDriveFiles"},
                      DisclosureCase{"ScanClosed", Shown::scan, false, "access.showFiles", false, false, "access.showDriveFiles"},
                      DisclosureCase{"ScanOpen", Shown::scan, true, "access.hideFiles", false, true, "access.hideDriveFiles"},
                      DisclosureCase{"RefusalClosed", Shown::refusal, false, "diagnosis.showBlocker", true, false, "diagnosis.showDriveBlocker"},
                      DisclosureCase{"RefusalOpen", Shown::refusal, true, "diagnosis.hideBlocker", true, true, "diagnosis.hideDriveBlocker"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Card, TheDiagnosisOpensUnderTheCardAndSurvivesRedraws) {
    setDiagnosis(refusalBy(77, {openFile(77, "/Volumes/NIKON/a.txt")}), false);
    DriveCard& view = make();
    // The click only records the drive in visibleDiagnoses. The view appears after the following
    // sync.
    view.disclosureButton()->click();
    EXPECT_EQ(model->visibleDiagnoses(), std::set<std::string>{drive.id()});
    view.sync(drive);
    views::DiagnosisView* opened = view.diagnosisView();
    ASSERT_TRUE(opened);
    EXPECT_EQ(views::buttonText(view.disclosureButton()), key("diagnosis.hideBlocker"));
    view.sync(drive);
    // A second sync must keep the same DiagnosisView object rather than rebuilding it.
    EXPECT_EQ(view.diagnosisView(), opened);

    view.disclosureButton()->click();
    view.sync(drive);
    // Pending events are processed before checking that no DiagnosisView child remains under the
    // card, not merely that the accessor returns null.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.diagnosisView(), nullptr);
    EXPECT_TRUE(view.findChildren<views::DiagnosisView*>().isEmpty());
}

struct VolumesCase {
    const char* name;
    std::vector<std::string> volumes;
    const char* kind;
};
void PrintTo(const VolumesCase& c, std::ostream* out) { *out << c.name; }

class CardVolumes : public Card, public ::testing::WithParamInterface<VolumesCase> {};

TEST_P(CardVolumes, SubtitleSymbolAndStorageFollowTheDrive) {
    const VolumesCase c = GetParam();
    // A fresh drive with this case's volumes and kind replaces the fixture's, and is listed again
    // before the cards are made.
    drive = makeDrive("disk6", c.volumes);
    drive.kind = c.kind;
    listed({drive});
    for (bool darkMode : {false, true}) {
        const QPalette& palette = darkMode ? dark : light;
        DriveCard& view = make(palette);
        // For ThreeVolumeDisk the subtitle is kindWithVolumeCount with the kind and 3, and every
        // volume's name label shows. For OneVolumeCard the subtitle is the kind alone and the name
        // label is hidden.
        const bool several = c.volumes.size() > 1;
        EXPECT_EQ(view.subtitleLabel()->text(),
                  several ? key("drive.kindWithVolumeCount", {drive.localizedKind(), std::int64_t(c.volumes.size())})
                          : views::qt(drive.localizedKind()));
        EXPECT_EQ(view.subtitleLabel()->colour(), views::secondary(palette));
        const auto volumes = view.storageView()->volumeViews();
        ASSERT_EQ(volumes.size(), c.volumes.size());
        for (auto* volume : volumes) EXPECT_EQ(shows(volume->nameLabel(), &view), several);
        // The storage view keeps a width of 126 whatever the number of volumes.
        EXPECT_EQ(view.storageView()->width(), 126);
        EXPECT_EQ(view.driveIcon()->symbol(), drive.isCard() ? "sdcard.fill" : "externaldrive.fill");
        EXPECT_EQ(view.driveIcon()->colour(), drive.isCard() ? views::orange(palette) : views::secondary(palette));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Views, CardVolumes,
    ::testing::Values(VolumesCase{"OneVolumeCard", {"NIKON"}, DriveKind::sdCard},
                      VolumesCase{"ThreeVolumeDisk", {"A", "B", "C"}, DriveKind::externalDisk}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Card, FileManagerAndSettingsButtonsNameTheDrive) {
    DriveCard& view = make();
    EXPECT_EQ(view.finderButton()->objectName(), "finder-disk6");
    EXPECT_EQ(view.settingsButton()->objectName(), "settings-disk6");
    EXPECT_EQ(views::toolTipText(view.finderButton()), key("drive.openInFinder", {drive.name}));
    EXPECT_EQ(view.settingsButton()->accessibleName(), key("drive.settings", {drive.name}));

    // Clicking records the drive's mount path in the workspace stub instead of opening anything.
    view.finderButton()->click();
    EXPECT_EQ(workspace.opened, std::vector<std::string>{"/Volumes/NIKON"});
    operations.onSpotlightStatus = [](const MountedVolume&) { return SpotlightStatus::enabled; };
    view.settingsButton()->click();
    EXPECT_EQ(model->settingsDriveID(), drive.id());
}

TEST_F(Card, InPreviewTheFileManagerIsNotOpened) {
    // makeModel(true) replaces the model with a preview model. The card is built on its first
    // sample drive, and the finder click must record no path.
    makeModel(true);
    const Drive sample = model->drives().front();
    DriveCard view(*model, sample);
    view.finderButton()->click();
    EXPECT_TRUE(workspace.opened.empty());
}

TEST_F(Card, MarkupInADriveNameIsShownAsTyped) {
    // The name mixes tags and an entity. The label, the tooltip text and the accessible name must
    // all carry it verbatim.
    const std::string hostile = "<b>Bold</b> &amp; <i>Co</i>";
    drive = makeDrive("disk6", {hostile});
    listed({drive});
    DriveCard& view = make();
    EXPECT_EQ(view.nameLabel()->text(), views::qt(hostile));
    EXPECT_EQ(views::toolTipText(view.finderButton()), key("drive.openInFinder", {hostile}));
    // The raw tooltip must not contain the tag as written, so the tooltip cannot render it as
    // bold.
    EXPECT_FALSE(view.finderButton()->toolTip().contains("<b>")) << "the tooltip must not render markup";
    EXPECT_EQ(view.finderButton()->accessibleName(), key("drive.openInFinder", {hostile}));
}

TEST_F(Card, VeryLongNamesKeepTheCardWithinItsWidth) {
    const std::string longName(300, 'M');
    // Three volume names of more than 300 characters each, plus a 300-character file name and
    // command in a visible refusal, with the drive expanded. Every long piece is therefore laid
    // out at once.
    drive = makeDrive("disk6", {longName, longName + " two", "three " + longName});
    listed({drive});
    OpenFile file = openFile(77, "/Volumes/" + longName + "/" + std::string(300, 'F') + ".mov");
    file.command = std::string(300, 'C');
    setDiagnosis(refusalBy(77, {file}), true);
    model->expanded.update([&](auto& ids) { ids.insert(drive.id()); });

    DriveCard& view = make();
    EXPECT_LE(view.minimumSizeHint().width(), DriveCard::preferredWidth);
    EXPECT_EQ(view.sizeHint().width(), DriveCard::preferredWidth);
    EXPECT_LE(widestExtent(&view), DriveCard::preferredWidth);
    EXPECT_TRUE(view.nameLabel()->isTruncated());
    // The name wraps to at most two lines of its font; the +1 allows one pixel of rounding.
    EXPECT_LE(view.nameLabel()->height(), 2 * QFontMetrics(view.nameLabel()->font()).height() + 1);
    ASSERT_TRUE(view.diagnosisView());
    EXPECT_TRUE(view.diagnosisView()->primaryFileName()->isTruncated());
}

}  // namespace
}  // namespace vantrel::testing
