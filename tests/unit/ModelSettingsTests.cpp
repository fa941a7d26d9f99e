// The panel around the drive list: its height, the drive settings page with
// its indexing switch, and the sample state shown in previews.

#include "ModelFixture.h"

#include "text/L10n.h"

namespace vantrel::testing {
namespace {

using namespace std::chrono_literals;

std::vector<OpenFile> manyFiles(int count) {
    std::vector<OpenFile> files;
    // Each file gets a distinct first argument from 100 up and a path under /Volumes/A, the volume
    // of the one-volume test drive; manyFiles(2) gives openFile(100, "/Volumes/A/f0") and
    // openFile(101, "/Volumes/A/f1"), and a count of zero gives an empty list.
    for (int i = 0; i < count; ++i) files.push_back(openFile(100 + i, "/Volumes/A/f" + std::to_string(i)));
    return files;
}

// Calls front() on the drive list, so the caller must list at least one drive first, which is why
// every setup lambda assigns drives before calling this. The diagnosis is stored under that
// drive's id and the id is marked visible; only when unfolded is it also added to the expanded
// set.
void showDiagnosis(AppModel& model, const Diagnosis& diagnosis, bool unfolded) {
    const std::string id = model.drives().front().id();
    model.diagnoses.update([&](auto& map) { map[id] = diagnosis; });
    model.visibleDiagnoses.update([&](auto& ids) { ids.insert(id); });
    if (unfolded) model.expanded.update([&](auto& ids) { ids.insert(id); });
}

// One panel-height case, named for the test output.
struct HeightCase {
    const char* name;
    bool preview;
    // std::nullopt stands for having no screen at all.
    std::optional<double> screen;  // visible height of the main screen
    // A plain function pointer, so only lambdas that capture nothing fit here; they can still use
    // oneVolume because it has static storage.
    void (*setup)(AppModel&);
    double expected;
    // Makes gtest print only the case name when it reports a parameter.
    friend void PrintTo(const HeightCase& c, std::ostream* os) { *os << c.name; }
};

class PanelHeight : public ModelFixture, public ::testing::WithParamInterface<HeightCase> {};

// The screen height is stored before the model is made, and setup runs on the model afterwards.
// Heights are doubles compared exactly, so every expected value must come out exact.
TEST_P(PanelHeight, FollowsWhatIsShown) {
    const HeightCase& c = GetParam();
    screen.height = c.screen;
    makeModel(c.preview);
    c.setup(*model);
    EXPECT_EQ(model->panelHeight(), c.expected);
}

// Shared by the cases below: one drive with the single volume "A", whose one-drive panel is 435
// high against 410 with no drives.
const Drive oneVolume = makeDrive("disk4", {"A"});

// Expected heights read as additions to 435. A low volume adds 16: 1000 and 100 count as low but
// 1000 and 101 do not, and 0 and -1 count as unknown, not low. A second volume adds 100 (535), and
// two low volumes add 32 (567). The screen cases fit a cap of the screen height less 40, rounded
// down (600 gives 560, 789.9 gives 749), and a floor of 410 (300 still gives 410).
INSTANTIATE_TEST_SUITE_P(
    Model, PanelHeight,
    ::testing::Values(
        HeightCase{"NoDrives", false, 900, [](AppModel&) {}, 410},
        HeightCase{"OneDrive", false, 900, [](AppModel& m) { m.drives = {oneVolume}; }, 435},
        HeightCase{"WithTheSuccessBanner", false, 900,
                   [](AppModel& m) {
                       m.drives = {oneVolume};
                       // The success banner adds 75 (510).
                       m.success = "ejected";
                   },
                   510},
        HeightCase{"WithTheErrorBanner", false, 900,
                   [](AppModel& m) {
                       m.drives = {oneVolume};
                       // The error banner adds 80, five more than the success banner (515).
                       m.error = "failed";
                   },
                   515},
        HeightCase{"Preferences", false, 900,
                   [](AppModel& m) {
                       m.drives = {oneVolume};
                       m.success = "ejected";
                       m.settingsDriveID = oneVolume.id();
                       // Preferences win over both the banner and the settings page: 452, not 510
                       // or 500.
                       m.showPreferences = true;
                   },
                   452},
        HeightCase{"SettingsPage", false, 900,
                   [](AppModel& m) {
                       m.drives = {oneVolume};
                       // The settings page of a listed drive adds 65 (500).
                       m.settingsDriveID = oneVolume.id();
                   },
                   500},
        HeightCase{"SettingsOfAnUnlistedDrive", false, 900,
                   [](AppModel& m) {
                       m.drives = {oneVolume};
                       // An id that matches no listed drive adds nothing: still 435.
                       m.settingsDriveID = "disk9:gone";
                   },
                   435},
        HeightCase{"RefusalFolded", false, 900,
                   [](AppModel& m) {
                       m.drives = {oneVolume};
                       // Twenty files under a folded refusal give 705.
                       showDiagnosis(m, refusalBy(77, manyFiles(20)), false);
                   },
                   705},
        HeightCase{"RefusalUnfolded", false, 900,
                   [](AppModel& m) {
                       m.drives = {oneVolume};
                       // Unfolding the same refusal adds 45 (750).
                       showDiagnosis(m, refusalBy(77, manyFiles(20)), true);
                   },
                   750},
        HeightCase{"RefusalUnfoldedOnASmallScreen", false, 600,
                   [](AppModel& m) {
                       m.drives = {oneVolume};
                       showDiagnosis(m, refusalBy(77, manyFiles(20)), true);
                   },
                   560},
        HeightCase{"RefusalUnfoldedOnATinyScreen", false, 300,
                   [](AppModel& m) {
                       m.drives = {oneVolume};
                       showDiagnosis(m, refusalBy(77, manyFiles(20)), true);
                   },
                   410},
        HeightCase{"HiddenDiagnosis", false, 900,
                   [](AppModel& m) {
                       m.drives = {oneVolume};
                       showDiagnosis(m, refusalBy(77, manyFiles(20)), true);
                       // Emptying the visible set hides the diagnosis even though it is stored and
                       // expanded, so the height falls back to 435.
                       m.visibleDiagnoses = {};
                   },
                   435},
        HeightCase{"ScanWithTwoFiles", false, 900,
                   [](AppModel& m) {
                       m.drives = {oneVolume};
                       // A scan that found two files gives 594.
                       showDiagnosis(m, scanFinding(manyFiles(2)), false);
                   },
                   594},
        HeightCase{"IncompleteScanWithoutFiles", false, 900,
                   [](AppModel& m) {
                       m.drives = {oneVolume};
                       // Passing false with no files gives 555, so the diagnosis counts even with
                       // an empty file list.
                       showDiagnosis(m, scanFinding({}, false), false);
                   },
                   555},
        HeightCase{"LowStorage", false, 900, [](AppModel& m) { m.drives = {makeDrive("disk4", {"A"}, 1000, 100)}; },
                   451},
        HeightCase{"JustAboveLowStorage", false, 900,
                   [](AppModel& m) { m.drives = {makeDrive("disk4", {"A"}, 1000, 101)}; }, 435},
        HeightCase{"UnknownStorage", false, 900, [](AppModel& m) { m.drives = {makeDrive("disk4", {"A"}, 0, -1)}; },
                   435},
        HeightCase{"TwoVolumes", false, 900, [](AppModel& m) { m.drives = {makeDrive("disk4", {"A", "B"})}; }, 535},
        HeightCase{"TwoVolumesBothLow", false, 900,
                   [](AppModel& m) { m.drives = {makeDrive("disk4", {"A", "B"}, 1000, 0)}; }, 567},
        HeightCase{"PreviewSample", true, 900, [](AppModel&) {}, 750},
        HeightCase{"PreviewSampleOnAScreenOf790", true, 790, [](AppModel&) {}, 750},
        HeightCase{"PreviewSampleOnAScreenJustBelow790", true, 789.9, [](AppModel&) {}, 749},
        HeightCase{"PreviewSampleWithoutAScreen", true, std::nullopt, [](AppModel&) {}, 750}),
    [](const auto& info) { return std::string(info.param.name); });

// The drive settings page.
class Settings : public ModelFixture {
protected:
    // Two drives, so a status for one can be told apart from a status for the other.
    const Drive a = makeDrive("disk4", {"A"});
    const Drive b = makeDrive("disk5", {"B"});
    void SetUp() override {
        ModelFixture::SetUp();
        // Both drives are listed before any test opens a page.
        listed({a, b});
    }
};

TEST_F(Settings, ShowsCheckingUntilTheStatusArrives) {
    operations.onSpotlightStatus = [](const MountedVolume&) { return SpotlightStatus::enabled; };
    // The control returned by the read, compared whole once it arrives.
    const IndexingControl decided{IndexingDecider::removableIndexed, {"/usr/bin/gnome-control-center", "search"}};
    operations.onIndexingControl = [&](const MountedVolume&) { return decided; };
    // The page opens at once, but neither value exists until the worker runs, so the text reads as
    // checking.
    model->openSettings(a);
    EXPECT_EQ(model->settingsDrive(), a);
    EXPECT_FALSE(model->spotlightStatus());
    EXPECT_FALSE(model->indexingControl()) << "no switch, no setting until it is read";
    EXPECT_EQ(model->spotlightText(), L10n::text("spotlight.checking"));
    run.settle();
    // Both reads share this one job, with no second job queued.
    ASSERT_EQ(run.workers.pending(), 1u);
    EXPECT_EQ(run.workers.next().priority, WorkPriority::standard);
    run.finishWork();
    // Only the last two recorded calls are checked: the status of /Volumes/A first, then its
    // indexing control.
    ASSERT_GE(operations.calls.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(operations.calls.end() - 2, operations.calls.end()),
              (std::vector<std::string>{"spotlightStatus /Volumes/A", "indexingControl /Volumes/A"}))
        << "both read on the one worker";
    EXPECT_EQ(model->spotlightStatus(), SpotlightStatus::enabled);
    EXPECT_EQ(model->indexingControl(), decided);
    EXPECT_EQ(model->spotlightText(), L10n::text("spotlight.enabled"));
}

// Another drive's page opened before the first status arrived: whichever
// answer comes first, the page shows the second drive's.
class SecondPage : public Settings, public ::testing::WithParamInterface<bool> {};

// When true, job 0 (drive A's read) finishes first; when false, job 1 (B's) does.
TEST_P(SecondPage, KeepsTheSecondDrivesStatus) {
    const bool firstAnswersFirst = GetParam();
    operations.onSpotlightStatus = [](const MountedVolume& v) {
        return v.path == "/Volumes/A" ? SpotlightStatus::enabled : SpotlightStatus::disabled;
    };
    model->openSettings(a);
    run.settle();
    model->openSettings(b);
    run.settle();
    // settle after each openSettings queued one read per page, so both are pending.
    ASSERT_EQ(run.workers.pending(), 2u);
    run.finishWork(firstAnswersFirst ? 0 : 1);
    // A's answer arriving first is dropped because B's page is open, so the status stays empty;
    // B's answer arriving first fills it.
    EXPECT_EQ(model->spotlightStatus().has_value(), !firstAnswersFirst);
    run.finishWork();
    EXPECT_EQ(model->settingsDriveID(), b.id());
    // Whichever job finishes last, B's disabled status remains, never A's enabled one.
    EXPECT_EQ(model->spotlightStatus(), SpotlightStatus::disabled);
}

INSTANTIATE_TEST_SUITE_P(Model, SecondPage, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "InOrder" : "OutOfOrder"); });

TEST_F(Settings, AStatusForALeftPageIsDropped) {
    operations.onSpotlightStatus = [](const MountedVolume&) { return SpotlightStatus::enabled; };
    model->openSettings(a);
    run.settle();
    // Clearing the id leaves the page while its read is still queued.
    model->settingsDriveID = std::nullopt;
    run.finishAllWork();
    // The answer came for a page no longer open, so nothing is stored.
    EXPECT_FALSE(model->spotlightStatus());
}

TEST_F(Settings, AFailedReadShowsUnavailableWithoutAnError) {
    operations.onSpotlightStatus = [](const MountedVolume&) -> SpotlightStatus {
        // The failure comes from the status read itself.
        throw VantrelError::message("mdutil failed");
    };
    operations.onIndexingControl = [](const MountedVolume&) -> IndexingControl {
        throw VantrelError::message("gsettings failed");
    };
    model->openSettings(a);
    run.finishAllWork();
    EXPECT_EQ(model->spotlightStatus(), SpotlightStatus::unavailable);
    // A failed control read gives the settingsUnreadable decider with an empty command.
    EXPECT_EQ(model->indexingControl(), (IndexingControl{IndexingDecider::settingsUnreadable, {}}))
        << "unknown: no switch that could only be refused";
    EXPECT_EQ(model->spotlightText(), L10n::text("spotlight.unavailable"));
    // A failed read shows up only as the unavailable text, never as the error banner.
    EXPECT_FALSE(model->error());
}

class SetSpotlight : public Settings, public ::testing::WithParamInterface<bool> {};

TEST_P(SetSpotlight, StoresTheStatusAndTheChoice) {
    // true asks to turn indexing off.
    const bool disabled = GetParam();
    operations.onSetSpotlight = [](const Drive&, bool off) {
        return off ? SpotlightStatus::disabled : SpotlightStatus::enabled;
    };
    // An old error is set first to show that starting a switch clears it.
    model->error = "earlier";
    model->setSpotlight(a, disabled);
    // The drive is marked busy, with its activity text, before any work runs.
    EXPECT_EQ(model->busyID(), a.id());
    EXPECT_EQ(model->activity(), L10n::text("spotlight.changing"));
    EXPECT_FALSE(model->error());
    run.settle();
    EXPECT_EQ(run.workers.next().priority, WorkPriority::standard);
    run.finishWork();
    // The switch is called with the drive's BSD name, disk4, and not the volume path the reads
    // use.
    EXPECT_EQ(operations.calls.back(), disabled ? "setSpotlight off disk4" : "setSpotlight on disk4");
    EXPECT_EQ(model->spotlightStatus(), disabled ? SpotlightStatus::disabled : SpotlightStatus::enabled);
    // The only flag stored after the switch, spotlight.UUID-A, holds true when indexing was turned
    // off.
    EXPECT_EQ(defaults.flags, (std::map<std::string, bool>{{"spotlight.UUID-A", disabled}}));
    EXPECT_FALSE(model->busyID());
    EXPECT_FALSE(model->error());
    EXPECT_FALSE(model->success());
    run.finishAllWork();
    // Two list calls are expected once all work ends, here and after a failed switch alike.
    EXPECT_EQ(callCount("list"), 2);
}

// The switch took effect; only remembering the choice failed: the page
// shows the confirmed status, and no error says otherwise.
TEST_P(SetSpotlight, AFailedRecordKeepsTheConfirmedStatus) {
    const bool disabled = GetParam();
    // The first read returns the opposite of the target, so the status checked later can only have
    // come from the switch.
    operations.onSpotlightStatus = [disabled](const MountedVolume&) {
        return disabled ? SpotlightStatus::enabled : SpotlightStatus::disabled;
    };
    operations.onSetSpotlight = [](const Drive&, bool off) {
        return off ? SpotlightStatus::disabled : SpotlightStatus::enabled;
    };
    // Makes the write of the choice fail.
    defaults.writeFailure = "No space left on device";
    model->openSettings(a);
    run.finishAllWork();
    model->setSpotlight(a, disabled);
    run.finishWork();
    EXPECT_EQ(operations.calls.back(), disabled ? "setSpotlight off disk4" : "setSpotlight on disk4");
    EXPECT_EQ(model->spotlightStatus(), disabled ? SpotlightStatus::disabled : SpotlightStatus::enabled);
    // The streamed message prints only if an error is unexpectedly present, so dereferencing it is
    // guarded by the failed check.
    EXPECT_FALSE(model->error()) << *model->error();
    EXPECT_FALSE(model->busyID());
    // Nothing was remembered, but the confirmed status stays on the page.
    EXPECT_TRUE(defaults.flags.empty());
}

INSTANTIATE_TEST_SUITE_P(Model, SetSpotlight, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Off" : "On"); });

TEST_F(Settings, AFailedSwitchShowsTheErrorAndWritesNothing) {
    operations.onSpotlightStatus = [](const MountedVolume&) { return SpotlightStatus::enabled; };
    operations.onSetSpotlight = [](const Drive&, bool) -> SpotlightStatus {
        throw VantrelError::message("read-only volume");
    };
    model->openSettings(a);
    run.finishAllWork();
    model->setSpotlight(a, true);
    run.finishWork();
    // The exception's message appears word for word as the error.
    EXPECT_EQ(model->error(), "read-only volume");
    // The status read before the switch is kept, not cleared.
    EXPECT_EQ(model->spotlightStatus(), SpotlightStatus::enabled);
    EXPECT_TRUE(defaults.flags.empty());
    EXPECT_FALSE(model->busyID());
    run.finishAllWork();
    EXPECT_EQ(callCount("list"), 2);
}

TEST_F(Settings, SwitchingWhileBusyDoesNothing) {
    // A's ejection is refused by process 77, which leaves the model busy with that ejection.
    operations.onEject = [](const Drive& d) -> EjectionResult { return Blocked{d, refusalBy(77)}; };
    model->eject(b);
    run.settle();
    // Reset so that only what setSpotlight triggers is counted.
    notifications = 0;
    // true asks for off, which is why the call counted below is "setSpotlight off disk4".
    model->setSpotlight(a, true);
    EXPECT_EQ(notifications, 0);
    // The activity is still the ejection's, so the switch request neither replaced it nor ran.
    EXPECT_EQ(model->activity(), L10n::text("ejection.inProgress"));
    run.finishAllWork();
    EXPECT_EQ(callCount("setSpotlight off disk4"), 0);
    EXPECT_TRUE(defaults.flags.empty());
}

TEST_F(Settings, PreviewShowsIndexingDisabled) {
    // Replaces the fixture's model with a preview model, whose first drive is a sample card.
    makeModel(true);
    const Drive card = model->drives().front();
    model->openSettings(card);
    EXPECT_EQ(model->settingsDriveID(), card.id());
    // In preview the status is there at once, with no read queued.
    EXPECT_EQ(model->spotlightStatus(), SpotlightStatus::disabled);
    model->setSpotlight(card, false);
    run.settle();
    // Turning indexing on queues no work, leaves the status disabled and leaves nothing busy.
    EXPECT_EQ(run.workers.pending(), 0u);
    EXPECT_EQ(model->spotlightStatus(), SpotlightStatus::disabled);
    EXPECT_FALSE(model->busyID());
}

// The sample state of previews and snapshots.
class Preview : public ModelFixture {
protected:
    void SetUp() override {
        // The held process and trash path checked below carry this 503 user id.
        system.processes.user = 503;  // the sample's path keeps its fixed "501"
        makeModel(true);
    }
};

TEST_F(Preview, ShowsTwoSampleDrivesAndOneRefusal) {
    ASSERT_EQ(model->drives().size(), 2u);
    const Drive& card = model->drives()[0];
    const Drive& ssd = model->drives()[1];
    // The SSD's name is localized text, so its name and path are built from L10n rather than
    // written out.
    const std::string ssdName = L10n::text("preview.ssd");
    EXPECT_EQ(card.bsdName, "disk6");
    EXPECT_EQ(card.name, "NIKON");
    EXPECT_EQ(card.kind, "Carte SD");
    EXPECT_EQ(card.totalBytes, 64000000000);
    EXPECT_EQ(ssd.bsdName, "disk8");
    EXPECT_EQ(ssd.name, ssdName);
    EXPECT_EQ(ssd.kind, "Disque externe");
    EXPECT_EQ(ssd.totalBytes, 1000000000000);
    ASSERT_EQ(card.volumes.size(), 1u);
    ASSERT_EQ(ssd.volumes.size(), 1u);
    const MountedVolume& cardVolume = card.volumes[0];
    const MountedVolume& ssdVolume = ssd.volumes[0];
    EXPECT_EQ(cardVolume.name, "NIKON");
    EXPECT_EQ(cardVolume.path, "/Volumes/NIKON");
    EXPECT_EQ(cardVolume.bsdName, "disk6s1");
    EXPECT_EQ(cardVolume.uuid, "preview-nikon");
    EXPECT_EQ(cardVolume.deviceNumber, 26u);
    EXPECT_EQ(cardVolume.totalBytes, 64000000000);
    EXPECT_EQ(cardVolume.availableBytes, 18400000000);
    EXPECT_EQ(ssdVolume.name, ssdName);
    EXPECT_EQ(ssdVolume.path, "/Volumes/" + ssdName);
    EXPECT_EQ(ssdVolume.bsdName, "disk8s1");
    EXPECT_EQ(ssdVolume.uuid, "preview-ssd");
    EXPECT_EQ(ssdVolume.deviceNumber, 28u);
    EXPECT_EQ(ssdVolume.totalBytes, 1000000000000);
    EXPECT_EQ(ssdVolume.availableBytes, 426000000000);
    EXPECT_FALSE(cardVolume.readOnly || ssdVolume.readOnly);

    // Only the card's diagnosis is visible, and it is the only one stored.
    EXPECT_EQ(model->visibleDiagnoses(), std::set<std::string>{card.id()});
    ASSERT_EQ(model->diagnoses().size(), 1u);
    const Diagnosis& held = model->diagnoses().at(card.id());
    // The failing process's executable is the first of the system's preview service paths.
    const std::string service = *system.previewServices.paths.begin();
    ASSERT_TRUE(held.failure);
    EXPECT_EQ(held.failure->pid, 1026);
    EXPECT_EQ(held.failure->executable, service);
    EXPECT_EQ(held.failure->rawMessage, L10n::text("preview.demo"));
    // The 503 here is the user id SetUp gave system.processes.user.
    EXPECT_EQ(held.identity, (ProcessIdentity{1026, 503, service, 0, 0}));
    EXPECT_FALSE(held.complete);
    EXPECT_FALSE(held.needsForceClose);
    ASSERT_EQ(held.files.size(), 1u);
    // The platform's preview service under the name the kernel gives it, in this platform's trash.
    EXPECT_EQ(held.files[0], OpenFile(std::nullopt, 1026, "QuickLookUIServ", 503, "4", "r", "REG",
                                      "/Volumes/NIKON/.Trash-503/files/DSCN1612.MP4", 2502164480));

    // One summary for each of the two sample drives, and no access errors.
    EXPECT_EQ(model->accessSummaries(), (std::map<std::string, AccessSummary>{{card.id(), {1, 0, true}},
                                                                             {ssd.id(), {0, 0, true}}}));
    EXPECT_TRUE(model->accessErrors().empty());
    EXPECT_TRUE(model->canEject(card));
    EXPECT_TRUE(model->canEject(ssd));
    // No diagnosis is unfolded in the sample, even though the card's is visible.
    EXPECT_TRUE(model->expanded().empty());
    EXPECT_FALSE(model->success());
    EXPECT_FALSE(model->error());
    EXPECT_FALSE(model->busyID());
    EXPECT_TRUE(model->isPreview());
}

TEST_F(Preview, OperationsChangeNothing) {
    const Drive card = model->drives()[0];
    const Drive ssd = model->drives()[1];
    const Diagnosis held = model->diagnoses().at(card.id());
    const OpenFile file = held.files[0];
    // Gives the card a trash folder, so that openTrash doing nothing cannot be put down to a
    // missing trash.
    workspace.trash[card.primaryVolume().path] = "/Volumes/NIKON/.Trashes/501";
    // Counted from here, so only the calls below show up.
    notifications = 0;

    model->refresh();
    model->eject(card);
    model->ejectAll();
    model->waitForEjection(card);
    model->diagnose(card, true);
    model->toggleDiagnosis(ssd);
    model->stopProcess(file, card, true);
    model->relaunchQuickLook(card, held);
    model->openTrash(card);
    model->setSpotlight(card, true);
    model->startAccessMonitoring();
    // Advancing 30 seconds lets any timer the calls might have set come due.
    run.advance(30s);

    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(operations.calls.empty());
    EXPECT_TRUE(workspace.opened.empty());
    EXPECT_EQ(run.workers.pending(), 0u);
    // Not one timer is left waiting after the calls, including startAccessMonitoring.
    EXPECT_EQ(run.clock.pendingTimers(), 0u);
    EXPECT_EQ(model->drives().size(), 2u);
    EXPECT_EQ(model->accessSummaries().size(), 2u);
}

}  // namespace
}  // namespace vantrel::testing
