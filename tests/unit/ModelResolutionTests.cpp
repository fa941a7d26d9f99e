// Getting a refused drive free: examining it, stopping a holder, closing the
// preview service, opening the trash, and whether a holder's window can be shown.

#include "ModelFixture.h"

#include "text/L10n.h"

namespace vantrel::testing {
namespace {

// Fixture with drive A listed, a file on A held open for writing by pid 77, and a refusal by 77
// that names that file.
class Resolution : public ModelFixture {
protected:
    const Drive a = makeDrive("disk4", {"A"});
    const OpenFile held = openFile(77, "/Volumes/A/movie.mov", "w");
    const Diagnosis refusal = refusalBy(77, {held});

    void SetUp() override {
        ModelFixture::SetUp();
        listed({a});
    }
    // Stores a diagnosis for A and marks it visible, and also unfolds its details when `unfolded`
    // is true.
    void shown(const Diagnosis& diagnosis, bool unfolded) {
        model->diagnoses.update([&](auto& map) { map[a.id()] = diagnosis; });
        model->visibleDiagnoses.update([&](auto& ids) { ids.insert(a.id()); });
        if (unfolded) model->expanded.update([&](auto& ids) { ids.insert(a.id()); });
    }
    // The failure argument of each diagnose call, in order.
    std::vector<std::optional<EjectionFailure>> passedFailures;
    void diagnoseAnswers(Diagnosis answer) {
        // `answer` is captured by value, so each call returns that same diagnosis.
        operations.onDiagnose = [this, answer](const Drive&, const std::optional<EjectionFailure>& failure, bool) {
            passedFailures.push_back(failure);
            return answer;
        };
    }
};

// With no diagnosis stored, toggling shows and unfolds one and marks A busy with the in-progress
// text. It then runs an examination at user-initiated priority, whose files and access summary are
// stored before `busyID` clears.
TEST_F(Resolution, ToggleDiagnosisExaminesADriveWithoutOne) {
    diagnoseAnswers(scanFinding({held}));
    model->toggleDiagnosis(a);
    EXPECT_EQ(model->visibleDiagnoses(), std::set<std::string>{a.id()});
    EXPECT_EQ(model->expanded(), std::set<std::string>{a.id()});
    EXPECT_EQ(model->busyID(), a.id());
    EXPECT_EQ(model->activity(), L10n::text("diagnosis.inProgress"));
    run.settle();
    ASSERT_EQ(run.workers.pending(), 1u);
    EXPECT_EQ(run.workers.next().priority, WorkPriority::userInitiated);

    run.finishWork();
    EXPECT_EQ(operations.calls.back(), "diagnose disk4");
    EXPECT_EQ(model->diagnoses().at(a.id()).files, std::vector<OpenFile>{held});
    EXPECT_EQ(model->accessSummaries().at(a.id()), (AccessSummary{1, 1, false}));
    EXPECT_FALSE(model->busyID());
}

// With a diagnosis already stored, toggling only flips its visibility: no worker starts, A is not
// marked busy, and details stay folded.
TEST_F(Resolution, ToggleDiagnosisOnlyShowsAndHidesAKnownOne) {
    shown(refusal, false);
    model->toggleDiagnosis(a);
    EXPECT_TRUE(model->visibleDiagnoses().empty());
    model->toggleDiagnosis(a);
    EXPECT_EQ(model->visibleDiagnoses(), std::set<std::string>{a.id()});
    run.settle();
    EXPECT_EQ(run.workers.pending(), 0u);
    EXPECT_FALSE(model->busyID());
    EXPECT_TRUE(model->expanded().empty());
}

// The refusal's failure record is passed on; a scan's diagnosis has none.
class DiagnoseAfter : public Resolution, public ::testing::WithParamInterface<bool> {};

TEST_P(DiagnoseAfter, PassesOnTheRefusalOnly) {
    const bool afterRefusal = GetParam();
    shown(afterRefusal ? refusal : scanFinding({held}), true);
    diagnoseAnswers(refusalBy(77, {}));
    model->diagnose(a, false);
    run.finishAllWork();
    ASSERT_EQ(passedFailures.size(), 1u);
    // The stored refusal's failure is passed on, while after a scan the argument is empty.
    EXPECT_EQ(passedFailures[0], afterRefusal ? refusal.failure : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Model, DiagnoseAfter, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "ARefusal" : "AScan"); });

// When an examination run with administrator rights throws, the earlier refusal's failure and
// files, its visibility and its unfolding all stay. The error is shown and `busyID` clears.
TEST_F(Resolution, RefusedAuthorisationKeepsTheDiagnosisShown) {
    shown(refusal, true);
    operations.onDiagnose = [](const Drive&, const std::optional<EjectionFailure>&, bool) -> Diagnosis {
        throw VantrelError::message("authorisation cancelled");
    };
    model->diagnose(a, true);
    run.finishWork();
    // The recorded call shows that the administrator flag and the stored failure were passed.
    EXPECT_EQ(operations.calls.back(), "diagnose disk4 admin failure");
    EXPECT_EQ(model->error(), "authorisation cancelled");
    EXPECT_EQ(model->diagnoses().at(a.id()).failure, refusal.failure);
    EXPECT_EQ(model->diagnoses().at(a.id()).files, refusal.files);
    EXPECT_EQ(model->visibleDiagnoses(), std::set<std::string>{a.id()});
    EXPECT_EQ(model->expanded(), std::set<std::string>{a.id()});
    EXPECT_FALSE(model->busyID());
}

// Details asked for with administrator rights are shown even when folded
// while they were being gathered; an ordinary examination respects the fold.
class FoldedWhileExamining : public Resolution, public ::testing::WithParamInterface<bool> {};

// Folding details while the examination runs takes effect at once. On completion only an
// administrator's result unfolds them again; a user's result leaves them folded.
TEST_P(FoldedWhileExamining, UnfoldsOnlyForAnAdministrator) {
    const bool administrator = GetParam();
    diagnoseAnswers(scanFinding({held}, administrator));
    model->diagnose(a, administrator);
    model->toggleDetails(a);
    EXPECT_TRUE(model->expanded().empty());
    run.finishAllWork();
    EXPECT_EQ(model->expanded().count(a.id()), administrator ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Model, FoldedWhileExamining, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Administrator" : "User"); });

class StopProcess : public Resolution, public ::testing::WithParamInterface<bool> {};

// Stopping the holder runs the stop at user-initiated priority with the chosen force flag. A
// utility-priority examination follows without the refusal's failure, and it replaces the
// diagnosis while keeping it visible, unfolded and waiting.
TEST_P(StopProcess, ExaminesTheDriveAgainWithoutTheRefusal) {
    const bool force = GetParam();
    shown(refusal, true);
    operations.onEject = [](const Drive& d) -> EjectionResult { return Blocked{d, refusalBy(77)}; };
    // The wait is started first, so the test can show that stopping a holder leaves it running.
    model->waitForEjection(a);
    std::optional<bool> forced;
    operations.onStop = [&](const OpenFile& file, const Drive&, bool f) {
        EXPECT_EQ(file, held);
        forced = f;
    };
    // A different holder, pid 90, whose file must replace the held one in the stored diagnosis.
    const Diagnosis remaining = scanFinding({openFile(90, "/Volumes/A/other")});
    diagnoseAnswers(remaining);

    model->stopProcess(held, a, force);
    EXPECT_EQ(model->activity(), L10n::text(force ? "process.forceStopping" : "process.stopping"));
    run.settle();
    EXPECT_EQ(run.workers.next().priority, WorkPriority::userInitiated);
    run.finishWork();
    EXPECT_EQ(forced, force);
    ASSERT_EQ(run.workers.pending(), 1u);
    // The follow-up examination queued once the stop has finished.
    EXPECT_EQ(run.workers.next().priority, WorkPriority::utility);
    run.finishWork();
    EXPECT_EQ(operations.calls.back(), "diagnose disk4") << "without the refusal, as the user";
    EXPECT_FALSE(model->diagnoses().at(a.id()).failure);
    EXPECT_EQ(model->diagnoses().at(a.id()).files, remaining.files);
    EXPECT_EQ(model->accessSummaries().at(a.id()), (AccessSummary{1, 0, false}));
    EXPECT_EQ(model->visibleDiagnoses(), std::set<std::string>{a.id()});
    EXPECT_EQ(model->expanded(), std::set<std::string>{a.id()});
    EXPECT_EQ(model->waiting(), std::set<std::string>{a.id()});
    EXPECT_TRUE(model->hasWaitTask(a.id()));
    EXPECT_FALSE(model->busyID());
}

INSTANTIATE_TEST_SUITE_P(Model, StopProcess, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Forced" : "Asked"); });

// When the stop throws, its error is shown and no examination follows. The only queued work is a
// listing, and the stored refusal keeps its failure.
TEST_F(Resolution, AFailedStopIsNotFollowedByAnExamination) {
    shown(refusal, true);
    operations.onStop = [](const OpenFile&, const Drive&, bool) {
        throw VantrelError::message("identity changed");
    };
    model->stopProcess(held, a, false);
    run.finishWork();
    EXPECT_EQ(model->error(), "identity changed");
    EXPECT_FALSE(model->busyID());
    ASSERT_EQ(run.workers.pending(), 1u);
    run.finishAllWork();
    EXPECT_EQ(operations.calls.back(), "list");
    EXPECT_EQ(callCount("diagnose disk4"), 0);
    EXPECT_EQ(model->diagnoses().at(a.id()).failure, refusal.failure);
}

class RelaunchQuickLook : public Resolution, public ::testing::WithParamInterface<bool> {};

// The stored diagnosis is passed on with its `needsForceClose`, and the recorded call carries
// "force" only when that flag is set. Any wait on A is cancelled at once, and after the ejection
// the empty listing leaves no drives plus the safe-to-remove banner.
TEST_P(RelaunchQuickLook, ForcesOnlyWhenTheDiagnosisSaysSo) {
    Diagnosis preview = refusal;
    preview.needsForceClose = GetParam();
    shown(preview, false);
    operations.onRelaunch = [&](const Drive&, const Diagnosis& previous, bool) -> EjectionResult {
        EXPECT_EQ(previous.needsForceClose, preview.needsForceClose);
        attached = {};
        return Ejected{};
    };
    model->waitForEjection(a);
    model->relaunchQuickLook(a, preview);
    EXPECT_TRUE(model->waiting().empty());
    EXPECT_EQ(model->activity(), L10n::text("quickLook.closing"));
    run.finishAllWork();
    EXPECT_EQ(callCount("relaunch disk4 force"), GetParam() ? 1 : 0);
    EXPECT_EQ(callCount("relaunch disk4"), GetParam() ? 0 : 1);
    EXPECT_TRUE(model->drives().empty());
    EXPECT_EQ(model->success(), L10n::text("ejection.safeToRemove", {a.name}));
}

INSTANTIATE_TEST_SUITE_P(Model, RelaunchQuickLook, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Forced" : "Normal"); });

// Opening the trash is immediate: it neither waits for nor marks an operation.
class OpenTrash : public Resolution, public ::testing::WithParamInterface<bool> {};

TEST_P(OpenTrash, OpensTheFolderOrSaysThereIsNone) {
    const bool hasTrash = GetParam();
    // Maps A's volume path to its trash folder. Without this entry the drive has no trash.
    if (hasTrash) workspace.trash["/Volumes/A"] = "/Volumes/A/.Trash-501";
    const Drive other = makeDrive("disk5", {"B"});
    diagnoseAnswers(scanFinding({}));
    model->diagnose(other, false);  // an operation is running meanwhile
    model->success = "shown";
    // Resetting the counter lets the trash case check that opening it notifies nobody.
    notifications = 0;

    model->openTrash(a);
    run.settle();
    // Worker 0 is the other drive's examination and worker 1 is the trash lookup, which is why
    // `finishWork(1)` runs only the lookup.
    ASSERT_EQ(run.workers.pending(), 2u);
    EXPECT_EQ(run.workers.next().priority, WorkPriority::userInitiated);
    EXPECT_TRUE(workspace.opened.empty()) << "the drive is looked at by a worker";
    run.finishWork(1);
    if (hasTrash) {
        EXPECT_EQ(workspace.opened, std::vector<std::string>{"/Volumes/A/.Trash-501"});
        EXPECT_FALSE(model->error());
        EXPECT_EQ(notifications, 0);
    } else {
        EXPECT_TRUE(workspace.opened.empty());
        EXPECT_EQ(model->error(), L10n::text("trash.unavailable"));
    }
    // Neither branch touches the banner or the running operation's `busyID`.
    EXPECT_EQ(model->success(), "shown");
    EXPECT_EQ(model->busyID(), other.id());
}

INSTANTIATE_TEST_SUITE_P(Model, OpenTrash, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "WithATrash" : "WithoutATrash"); });

// While the indexing switch runs, examining, stopping and relaunching are all turned away. None of
// them queues work, records a call or replaces the activity text.
TEST_F(Resolution, ResolvingDoesNothingWhileBusy) {
    shown(refusal, false);
    diagnoseAnswers(scanFinding({}));
    model->setSpotlight(a, true);
    run.settle();
    const auto calls = operations.calls.size();
    model->diagnose(a, true);
    model->stopProcess(held, a, true);
    model->relaunchQuickLook(a, refusal);
    run.settle();
    EXPECT_EQ(run.workers.pending(), 1u) << "only the indexing switch";
    EXPECT_EQ(operations.calls.size(), calls);
    EXPECT_EQ(model->activity(), L10n::text("spotlight.changing"));
}

// Whether a holder's window can be brought to the front.
struct ShowCase {
    const char* name;
    bool withIdentity;
    bool running;
    std::uint64_t startedSeconds;  // of the process now running as the pid
    // Activation policy the workspace reports for pid 77. Empty means no application is registered
    // for it.
    std::optional<ActivationPolicy> application;
    bool expected;
    friend void PrintTo(const ShowCase& c, std::ostream* os) { *os << c.name; }
};

class CanShowProcess : public ModelFixture, public ::testing::WithParamInterface<ShowCase> {};

// A window can be shown only if the file carries an identity, pid 77 is running with that
// identity's start time, and the workspace lists it with a regular or accessory policy. For
// example, NumberReused runs pid 77 started at 2000 against the identity's 1000, so the answer is
// false.
TEST_P(CanShowProcess, OnlyForTheSameProcessWithWindows) {
    const ShowCase& c = GetParam();
    OpenFile file = openFile(77, "/Volumes/A/f");  // identity: uid 501, /Applications/Editor, started 1000
    if (!c.withIdentity) file.processIdentity.reset();
    // The user id and path match the file's identity, so only the start time decides whether the
    // process counts as the same one.
    if (c.running) system.processes.add(77, 501, "/Applications/Editor", c.startedSeconds);
    if (c.application) workspace.applications[77] = *c.application;
    EXPECT_EQ(model->canShowProcess(file), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Model, CanShowProcess,
    ::testing::Values(ShowCase{"NoIdentity", false, true, 1000, ActivationPolicy::regular, false},
                      ShowCase{"Ended", true, false, 1000, ActivationPolicy::regular, false},
                      ShowCase{"NumberReused", true, true, 2000, ActivationPolicy::regular, false},
                      ShowCase{"NotAnApplication", true, true, 1000, std::nullopt, false},
                      ShowCase{"BackgroundOnly", true, true, 1000, ActivationPolicy::prohibited, false},
                      ShowCase{"MenuBarApplication", true, true, 1000, ActivationPolicy::accessory, true},
                      ShowCase{"RegularApplication", true, true, 1000, ActivationPolicy::regular, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::testing
