// Ejecting from the model: the outcome of an attempt, eject-all, the
// wait-and-eject loop, the success banner's timer, and tasks that end with
// the model.

#include "ModelFixture.h"

#include "text/L10n.h"

namespace vantrel::testing {
namespace {

using namespace std::chrono_literals;

// Fixture with three single-volume drives on disk4, disk5 and disk6, plus helpers that script what
// each ejection answers.
class Ejection : public ModelFixture {
protected:
    const Drive a = makeDrive("disk4", {"A"});
    const Drive b = makeDrive("disk5", {"B"});
    const Drive c = makeDrive("disk6", {"C"});

    // Ejected drives leave what the next listing answers; `refused` ones stay, held by pid 77.
    void ejectAnswers(std::set<std::string> refused = {}) {
        // The lambda copies `refused`, so the set outlives the call to ejectAnswers. Erasing from
        // `attached` makes the next listing leave out an ejected drive, as it would after a real
        // ejection.
        operations.onEject = [this, refused](const Drive& drive) -> EjectionResult {
            // The refusal carries the very drive it was asked about, so its id does not change and
            // the model keeps the card under the same id.
            if (refused.count(drive.bsdName)) return Blocked{drive, refusalBy(77)};
            std::erase_if(attached, [&](const Drive& d) { return d.id() == drive.id(); });
            return Ejected{};
        };
    }
    // The banner text a success should show, built from the same localisation key and drive name
    // the model uses.
    std::string safeToRemove(const Drive& drive) const { return L10n::text("ejection.safeToRemove", {drive.name}); }
};

TEST_F(Ejection, SuccessRemovesTheCardAtOnceAndTheBannerAfterFiveSeconds) {
    listed({a, b});
    const std::string id = a.id();
    // Every per-drive record for `a` is filled in before the ejection, so the test can check that
    // a success clears all five at once.
    model->diagnoses.update([&](auto& map) { map[id] = refusalBy(77); });
    model->accessSummaries.update([&](auto& map) { map[id] = AccessSummary{1, 0, true}; });
    model->accessErrors.update([&](auto& ids) { ids.insert(id); });
    model->visibleDiagnoses.update([&](auto& ids) { ids.insert(id); });
    model->expanded.update([&](auto& ids) { ids.insert(id); });
    ejectAnswers();

    model->eject(a);
    // settle lets the main queue run until the ejection's work is submitted, but not the work
    // itself, so the busy state and activity text can be checked mid-operation.
    run.settle();
    EXPECT_EQ(model->busyID(), id);
    EXPECT_EQ(model->activity(), L10n::text("ejection.inProgress"));
    // An ejection the user asked for runs at userInitiated priority; background reads elsewhere
    // use utility.
    EXPECT_EQ(run.workers.next().priority, WorkPriority::userInitiated);
    // finishWork answers only the ejection; the refresh it schedules stays queued, which the next
    // assertion relies on.
    run.finishWork();

    // Before the refresh that follows has listed anything.
    ASSERT_EQ(run.workers.pending(), 1u);
    // The card is already gone while the refresh is still pending, so the model drops it on the
    // Ejected answer, not on a later listing.
    EXPECT_EQ(model->drives(), std::vector<Drive>{b});
    EXPECT_EQ(model->success(), safeToRemove(a));
    EXPECT_FALSE(model->busyID());
    EXPECT_TRUE(model->diagnoses().empty());
    EXPECT_TRUE(model->accessSummaries().empty());
    EXPECT_TRUE(model->accessErrors().empty());
    EXPECT_TRUE(model->visibleDiagnoses().empty());
    EXPECT_TRUE(model->expanded().empty());

    run.finishAllWork();
    // Two listings in all; the later one is the refresh that follows the ejection.
    EXPECT_EQ(callCount("list"), 2);
    // The banner lasts five seconds from the success: at 4.9 s it is still there, at 5.0 s it is
    // gone, and so is its timer task.
    run.advance(4900ms);
    EXPECT_EQ(model->success(), safeToRemove(a));
    run.advance(100ms);
    EXPECT_FALSE(model->success());
    EXPECT_FALSE(model->hasSuccessTask());
}

TEST_F(Ejection, ASecondSuccessRestartsTheBannerTimer) {
    listed({a, b});
    ejectAnswers();
    model->eject(a);
    run.finishAllWork();
    // The second success comes 3 s after the first. Its banner survives to 3 + 4.9 = 7.9 s and
    // goes at 8.0 s, well past the 5 s the first timer would have allowed.
    run.advance(3s);
    model->eject(b);
    run.finishAllWork();
    EXPECT_EQ(model->success(), safeToRemove(b));
    run.advance(4900ms);  // 7.9 s after the first success
    EXPECT_EQ(model->success(), safeToRemove(b));
    run.advance(100ms);
    EXPECT_FALSE(model->success());
}

TEST_F(Ejection, WhileAScreenReaderRunsTheBannerStaysUntilTheNextOperation) {
    listed({a, b});
    ejectAnswers();
    bool reader = true;
    // While keepsSuccess returns true, the banner gets no timer at all; the check below shows no
    // success task exists.
    model->keepsSuccess = [&reader] { return reader; };
    model->eject(a);
    run.finishAllWork();
    run.advance(60s);
    EXPECT_EQ(model->success(), safeToRemove(a));
    EXPECT_FALSE(model->hasSuccessTask());
    // Turning the reader off later starts no timer, because none was ever scheduled. The banner
    // stays until an operation replaces it.
    reader = false;
    run.advance(60s);
    EXPECT_EQ(model->success(), safeToRemove(a)) << "its time was up already";
    // The next operation clears it, and its own banner goes after its time.
    model->eject(b);
    run.finishAllWork();
    EXPECT_EQ(model->success(), safeToRemove(b));
    // With the reader off, b's banner has its usual five seconds.
    run.advance(5s);
    EXPECT_FALSE(model->success());
}

TEST_F(Ejection, RefusalWithTheSameIdKeepsTheUnfoldedDetailsAndTheWait) {
    listed({a});
    // A refusal by pid 77 with one file on the drive open for writing.
    const Diagnosis refusal = refusalBy(77, {openFile(77, "/Volumes/A/f", "w")});
    operations.onEject = [&](const Drive& drive) -> EjectionResult { return Blocked{drive, refusal}; };
    // Unfolding the details puts the drive in `expanded` before the wait starts.
    model->toggleDetails(a);
    model->waitForEjection(a);

    // A wait without a limit makes its first attempt 8 s after it starts.
    run.advance(8s);  // the wait's own attempt, refused
    run.finishAllWork();
    EXPECT_EQ(callCount("eject disk4"), 1);
    ASSERT_EQ(model->diagnoses().count(a.id()), 1u);
    EXPECT_EQ(model->diagnoses().at(a.id()).failure, refusal.failure);
    // Counts rebuilt from the refusal's diagnosis: one file, and it is counted in the second field
    // as well.
    EXPECT_EQ(model->accessSummaries().at(a.id()), (AccessSummary{1, 1, true}));
    EXPECT_EQ(model->visibleDiagnoses(), std::set<std::string>{a.id()});
    EXPECT_EQ(model->expanded(), std::set<std::string>{a.id()});
    // The refusal kept the drive's id, so its wait, its timer task and its unfolded details all
    // survive.
    EXPECT_EQ(model->waiting(), std::set<std::string>{a.id()});
    EXPECT_TRUE(model->hasWaitTask(a.id()));
    EXPECT_FALSE(model->success());

    run.advance(8s);
    run.finishAllWork();
    // A second attempt at 16 s shows the wait's loop kept running.
    EXPECT_EQ(callCount("eject disk4"), 2) << "the wait goes on";
}

// A wait with a limit, as the command line asks for it: an attempt every
// eight seconds and a last one on the limit itself, then one outcome.
struct LimitedWait {
    const char* name;
    // Passed to waitForEjection as the wait's limit.
    Clock::Duration limit;
    int freeAtAttempt;  // 0: never free
    // Offsets from the wait's start at which the model called eject, in order.
    std::vector<Clock::Duration> attemptTimes;
    bool ejected;
};

// Parameterised version of the Ejection fixture, one row per LimitedWait.
class WaitLimit : public Ejection, public ::testing::WithParamInterface<LimitedWait> {};

TEST_P(WaitLimit, AttemptsFallOnTheIntervalAndTheLimitAndEndWithOneOutcome) {
    const LimitedWait& c = GetParam();
    listed({a});
    std::vector<Clock::Duration> times;
    operations.onEject = [&](const Drive& drive) -> EjectionResult {
        // Each attempt records the clock time at the moment eject is called.
        times.push_back(run.clock.now());
        // The attempt whose one-based number equals freeAtAttempt succeeds. A value of 0 never
        // matches, because the count is at least 1 here.
        if (static_cast<int>(times.size()) != c.freeAtAttempt) return Blocked{drive, refusalBy(77)};
        std::erase_if(attached, [&](const Drive& d) { return d.id() == drive.id(); });
        return Ejected{};
    };
    std::vector<OperationOutcome> outcomes;
    model->onOutcome = [&](const OperationOutcome& outcome) { outcomes.push_back(outcome); };
    const Clock::Duration start = run.clock.now();
    model->waitForEjection(a, c.limit);
    // advance(0ms) fires timers that are due, and finishAllWork answers the attempt at that same
    // instant, so attempts stay exactly 8 s apart. 400 steps of 100 ms cover 40 s, twice the
    // longest limit.
    for (int step = 0; step < 400; ++step) {  // 40 s in tenths; each attempt answered when it is made
        run.advance(0ms);
        run.finishAllWork();
        run.advance(100ms);
    }
    run.finishAllWork();
    // Turns absolute clock times into offsets from the wait's start, to compare with the table.
    for (auto& t : times) t -= start;
    EXPECT_EQ(times, c.attemptTimes);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].kind, OperationOutcome::Kind::waitedEjection);
    ASSERT_EQ(outcomes[0].entries.size(), 1u);
    EXPECT_EQ(outcomes[0].entries[0].ejected, c.ejected);
    EXPECT_TRUE(model->waiting().empty());
    EXPECT_FALSE(model->hasWaitTask(a.id()));
}

// Worked rows: with a 20 s limit the attempts fall at 8 and 16 s, and since 24 s is past the
// limit, a last one falls at 20 s. Freed on attempt 2, the wait stops at 16 s. A 3 s limit gives
// one attempt at 3 s. A 16 s limit coincides with an attempt, so no extra one is made. A 0 s limit
// still tries once, at once.
INSTANTIATE_TEST_SUITE_P(
    Ejection, WaitLimit,
    ::testing::Values(LimitedWait{"HeldThroughout", 20s, 0, {8s, 16s, 20s}, false},
                      LimitedWait{"FreeBeforeTheLimit", 20s, 2, {8s, 16s}, true},
                      LimitedWait{"FreeAtTheLimit", 20s, 3, {8s, 16s, 20s}, true},
                      LimitedWait{"LimitShorterThanTheInterval", 3s, 0, {3s}, false},
                      LimitedWait{"LimitOnAnAttempt", 16s, 0, {8s, 16s}, false},
                      LimitedWait{"NoTimeAtAll", 0s, 0, {0s}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Ejection, WaitPastItsLimitWhileAnotherOperationRunsTriesOnceThatEnds) {
    listed({a, b});
    std::vector<std::string> ejected;
    operations.onEject = [&](const Drive& drive) -> EjectionResult {
        ejected.push_back(drive.bsdName);
        return Blocked{drive, refusalBy(77)};
    };
    std::vector<OperationOutcome> outcomes;
    model->onOutcome = [&](const OperationOutcome& outcome) { outcomes.push_back(outcome); };
    // The limit falls at 3 s, while b's ejection, started at 2 s, is still unfinished.
    model->waitForEjection(a, 3s);
    run.advance(2s);
    model->eject(b);  // still out when the limit comes
    run.advance(2s);
    EXPECT_TRUE(outcomes.empty()) << "the ejection of the other drive runs";
    // Nothing has reached the worker yet: b's ejection is queued and the wait's last attempt is
    // held back.
    EXPECT_TRUE(ejected.empty());
    run.finishAllWork();  // it ends
    // After the other operation ends, the wait's overdue attempt runs within 0.2 s.
    run.advance(200ms);
    run.finishAllWork();
    // b's ejection runs first; a then gets exactly one attempt, and it ends the wait.
    EXPECT_EQ(ejected, (std::vector<std::string>{"disk5", "disk4"}));
    // One outcome belongs to b's ejection; the test checks that the second is the wait's, and that
    // it did not eject.
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1].kind, OperationOutcome::Kind::waitedEjection);
    EXPECT_FALSE(outcomes[1].entries.at(0).ejected);
    EXPECT_TRUE(model->waiting().empty());
}

TEST_F(Ejection, RefusalAfterAVolumeWentMovesTheCardToTheNewId) {
    const Drive two = makeDrive("disk5", {"X", "Y"});
    // The drive as it is after the refusal: Y is gone and the name changes, which gives it a
    // different id, as the assertion checks.
    Drive after = two;
    after.volumes.pop_back();
    after.name = "X";
    ASSERT_NE(after.id(), two.id());
    listed({a, two, c});
    const std::string old = two.id();
    model->diagnoses.update([&](auto& map) { map[old] = scanFinding({}); });
    model->accessSummaries.update([&](auto& map) { map[old] = AccessSummary{0, 0, false}; });
    model->visibleDiagnoses.update([&](auto& ids) { ids.insert(old); });
    model->expanded.update([&](auto& ids) { ids.insert(old); });
    const Diagnosis refusal = refusalBy(77, {openFile(77, "/Volumes/X/f")});
    // Every attempt answers with `after`, so the model learns the new id from the refusal itself.
    operations.onEject = [&](const Drive&) -> EjectionResult { return Blocked{after, refusal}; };
    model->waitForEjection(two);

    run.advance(8s);
    // finishWork runs only the attempt at 8 s; the refresh it queues is still pending.
    run.finishWork();  // the attempt; its refresh is still to come
    // The card for disk5 is replaced in place by `after`, at the same position between a and c.
    EXPECT_EQ(model->drives(), (std::vector<Drive>{a, after, c}));
    EXPECT_EQ(model->diagnoses().count(old), 0u);
    ASSERT_EQ(model->diagnoses().count(after.id()), 1u);
    EXPECT_EQ(model->diagnoses().at(after.id()).failure, refusal.failure);
    EXPECT_EQ(model->visibleDiagnoses(), std::set<std::string>{after.id()});
    // The diagnosis and its visibility move to the new id; unfolded details, the wait and its task
    // do not.
    EXPECT_TRUE(model->expanded().empty());
    EXPECT_TRUE(model->waiting().empty());
    EXPECT_FALSE(model->hasWaitTask(old));
    EXPECT_EQ(model->accessSummaries().count(old), 1u) << "left for the next refresh to prune";
    EXPECT_EQ(model->accessSummaries().at(after.id()), (AccessSummary{1, 0, true}));

    // The next listing now reports `after`, so the refresh can prune the summary kept under the
    // old id.
    attached = {a, after, c};
    run.finishAllWork();
    EXPECT_EQ(model->accessSummaries().count(old), 0u);
    // Two more intervals pass with no further eject call on disk5.
    run.advance(16s);
    EXPECT_EQ(callCount("eject disk5"), 1) << "the old id's wait is over";
}

TEST_F(Ejection, EjectAllGoesOnPastARefusal) {
    listed({a, b, c});
    // Only disk5 refuses; the other two are ejected and leave `attached`.
    ejectAnswers({"disk5"});
    model->ejectAll();
    run.finishAllWork();

    EXPECT_EQ(callCount("eject disk4"), 1);
    EXPECT_EQ(callCount("eject disk5"), 1);
    EXPECT_EQ(callCount("eject disk6"), 1);
    // Only the refused drive stays, with its refusal's diagnosis shown.
    EXPECT_EQ(model->drives(), std::vector<Drive>{b});
    EXPECT_EQ(model->visibleDiagnoses(), std::set<std::string>{b.id()});
    EXPECT_EQ(model->diagnoses().count(b.id()), 1u);
    EXPECT_EQ(model->success(), safeToRemove(c)) << "only the last attempt's outcome is left";
    // A refusal is a Blocked answer, not a thrown error, so no error banner appears.
    EXPECT_FALSE(model->error());
    EXPECT_FALSE(model->busyID());
}

// Each attempt clears the banners; at the end the user still learns which
// drives could not be ejected and why.
TEST_F(Ejection, EjectAllTellsEveryFailureAtTheEnd) {
    // One row per set of failing drives. `told` lists the names expected in the error, one line
    // each, in listing order.
    struct Case {
        const char* what;
        std::set<std::string> failing;
        std::vector<std::string> told;  // the error's lines, by drive name
    };
    const Case cases[] = {
        {"none fails", {}, {}},
        {"the middle one fails", {"disk5"}, {"B"}},
        {"the first and the last fail", {"disk4", "disk6"}, {"A", "C"}},
    };
    for (const auto& row : cases) {
        // gtest calls SetUp once per test, so each row calls it again to start from a fresh setup.
        SetUp();
        listed({a, b, c});
        operations.onEject = [this, failing = row.failing](const Drive& drive) -> EjectionResult {
            // A thrown error, not a refusal. Its message "busy NAME" is what the expected error
            // line embeds.
            if (failing.count(drive.bsdName)) throw VantrelError::message("busy " + drive.name);
            std::erase_if(attached, [&](const Drive& d) { return d.id() == drive.id(); });
            return Ejected{};
        };
        model->ejectAll();
        run.finishAllWork();
        std::string expected;
        // Lines are joined with a newline and no trailing one. With no failures the expectation is
        // an empty string, and value_or("") makes an absent error match it.
        for (const std::string& name : row.told)
            expected += (expected.empty() ? "" : "\n") + L10n::text("ejection.failedDrive", {name, "busy " + name});
        EXPECT_EQ(model->error().value_or(""), expected) << row.what;
        EXPECT_FALSE(model->busyID()) << row.what;
    }
}

TEST_F(Ejection, EjectAllSkipsADriveNoLongerListed) {
    listed({a, b, c});
    ejectAnswers();
    // c is unplugged before the sequence, and the refresh's listing is run at once with runNext.
    attached = {a, b};  // c is unplugged: a listing comes back just before the sequence starts
    model->refresh();
    run.settle();
    run.workers.runNext();
    model->ejectAll();
    run.finishAllWork();
    EXPECT_EQ(callCount("eject disk4"), 1);
    EXPECT_EQ(callCount("eject disk5"), 1);
    // ejectAll works from the current list, so c is never tried.
    EXPECT_EQ(callCount("eject disk6"), 0);
}

TEST_F(Ejection, NothingStartsWhileAnotherOperationRuns) {
    listed({a, b});
    ejectAnswers();
    // A wait on b is pending while the examination of a runs.
    model->waitForEjection(b);
    operations.onDiagnose = [](const Drive&, const std::optional<EjectionFailure>&, bool) { return scanFinding({}); };
    model->diagnose(a, false);
    run.settle();

    // Both requests come while the examination keeps the model busy. They are dropped, not queued:
    // after everything finishes, disk5 was never ejected.
    model->eject(b);
    model->ejectAll();
    run.settle();
    EXPECT_EQ(run.workers.pending(), 1u) << "only the examination";
    EXPECT_EQ(model->busyID(), a.id());
    EXPECT_EQ(model->waiting(), std::set<std::string>{b.id()}) << "b's wait is not cancelled either";
    EXPECT_TRUE(model->hasWaitTask(b.id()));
    run.finishAllWork();
    EXPECT_EQ(callCount("eject disk5"), 0);
}

TEST_F(Ejection, EjectingAWaitingDriveEndsItsWaitFirst) {
    listed({a});
    ejectAnswers({"disk4"});
    model->waitForEjection(a);
    // eject cancels the wait before any work runs, so the assertions below hold synchronously.
    model->eject(a);
    EXPECT_TRUE(model->waiting().empty());
    EXPECT_FALSE(model->hasWaitTask(a.id()));
    run.finishAllWork();
    // After the refusal, 20 s (more than two intervals) pass with no second attempt.
    run.advance(20s);
    EXPECT_EQ(callCount("eject disk4"), 1) << "refused, and no wait resumes";
    EXPECT_TRUE(model->waiting().empty());
}

TEST_F(Ejection, FailureShowsTheErrorAndKeepsTheDrive) {
    listed({a});
    // An older banner that a failing operation must clear.
    model->success = "earlier";
    // Every attempt throws, so the error text is the message itself.
    operations.onEject = [](const Drive&) -> EjectionResult { throw VantrelError::message("still mounted"); };
    model->eject(a);
    run.finishWork();
    EXPECT_EQ(model->error(), "still mounted");
    EXPECT_EQ(model->drives(), std::vector<Drive>{a});
    EXPECT_FALSE(model->busyID());
    EXPECT_FALSE(model->success());
    // The failure also schedules a refresh. The assertions that follow show it does not clear the
    // error.
    ASSERT_EQ(run.workers.pending(), 1u) << "a refresh follows";
    run.finishAllWork();
    EXPECT_EQ(callCount("list"), 2);
    EXPECT_FALSE(model->refreshPending());
    EXPECT_EQ(model->error(), "still mounted");
}

// The wait tries 8 seconds after it starts, then 8 seconds after each attempt
// ends. An attempt has begun when the model is busy with the drive.
TEST_F(Ejection, TheWaitTriesEveryEightSecondsAfterTheLastAttempt) {
    listed({a});
    ejectAnswers({"disk4"});
    model->waitForEjection(a);
    // The first attempt comes 8 s after the wait starts: not at 7.9 s, but at 8.0 s.
    run.advance(7900ms);
    EXPECT_FALSE(model->busyID());
    run.advance(100ms);
    EXPECT_EQ(model->busyID(), a.id());
    ASSERT_EQ(run.workers.pending(), 1u);

    // The work is left unanswered while 10 s pass, so the attempt ends at 18 s and the next one is
    // due at 26 s.
    run.advance(10s);  // the attempt takes 10 s
    EXPECT_EQ(run.workers.pending(), 1u);
    run.finishAllWork();
    EXPECT_EQ(callCount("eject disk4"), 1);
    // Counted from the end of the attempt: 18 + 7.9 s is too early, and 18 + 8 s is the second
    // attempt.
    run.advance(7900ms);
    EXPECT_FALSE(model->busyID());
    run.advance(100ms);
    EXPECT_EQ(model->busyID(), a.id());
    run.finishAllWork();
    EXPECT_EQ(callCount("eject disk4"), 2);
}

TEST_F(Ejection, AWaitAttemptWhileBusyIsRetriedEightSecondsLater) {
    listed({a, b});
    ejectAnswers({"disk4"});
    operations.onDiagnose = [](const Drive&, const std::optional<EjectionFailure>&, bool) { return scanFinding({}); };
    model->waitForEjection(a);
    // The examination of b starts at 7 s, so the wait's turn at 8 s finds the model busy.
    run.advance(7s);
    model->diagnose(b, false);
    run.advance(1s);
    EXPECT_EQ(model->busyID(), b.id());
    run.finishAllWork();
    EXPECT_EQ(callCount("eject disk4"), 0);
    // The skipped turn at 8 s counts as the last attempt, so the retry comes at 16 s, not sooner.
    run.advance(7900ms);
    EXPECT_FALSE(model->busyID());
    run.advance(100ms);
    EXPECT_EQ(model->busyID(), a.id());
    run.finishAllWork();
    EXPECT_EQ(callCount("eject disk4"), 1);
}

// The drive leaves the list: by a refresh, or before the wait's next check.
class WaitForAGoneDrive : public Ejection, public ::testing::WithParamInterface<bool> {};

TEST_P(WaitForAGoneDrive, EndsWithoutAnAttempt) {
    // true removes a through a listing; false writes the model's list directly, so only the wait's
    // own check at 8 s sees that a is gone.
    const bool byRefresh = GetParam();
    listed({a, b});
    ejectAnswers();
    model->waitForEjection(a);
    run.advance(3s);
    if (byRefresh) {
        listed({b});
    } else {
        model->drives = {b};
    }
    run.advance(8s);
    EXPECT_EQ(callCount("eject disk4"), 0);
    EXPECT_TRUE(model->waiting().empty());
    EXPECT_FALSE(model->hasWaitTask(a.id()));
    // The wait ended without scheduling another sleep.
    EXPECT_EQ(run.clock.pendingTimers(), 0u) << "no loop sleeps any more";
}

INSTANTIATE_TEST_SUITE_P(Model, WaitForAGoneDrive, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Refreshed" : "AtItsCheck"); });

TEST_F(Ejection, WaitingTwiceStopsTheWait) {
    listed({a});
    ejectAnswers();
    model->waitForEjection(a);
    EXPECT_EQ(model->waiting(), std::set<std::string>{a.id()});
    // A second call toggles the wait off rather than starting a second wait.
    model->waitForEjection(a);
    EXPECT_TRUE(model->waiting().empty());
    EXPECT_FALSE(model->hasWaitTask(a.id()));
    run.advance(20s);
    EXPECT_EQ(callCount("eject disk4"), 0);
    EXPECT_EQ(run.clock.pendingTimers(), 0u);
    // Nothing is left in the main queue either, so no step of the stopped wait can run later.
    EXPECT_EQ(run.main.queued(), 0u);
}

// The old wait's time is up, but its step has not run yet when the user
// turns the wait off and on again: only the new wait may try, on its own time.
TEST_F(Ejection, AWaitTurnedOffAsItWokeMakesNoAttempt) {
    listed({a});
    ejectAnswers({"disk4"});
    model->waitForEjection(a);
    run.settle();
    // Fires the old wait's 8 s timer; its next step is still queued on the main queue.
    ASSERT_TRUE(run.clock.fireNext(AppModel::waitInterval));
    // Off and on again before that step runs, leaving a new wait with its own start time.
    model->waitForEjection(a);
    model->waitForEjection(a);
    run.settle();
    // The old step runs during settle but makes no attempt.
    EXPECT_FALSE(model->busyID()) << "the old wait made an attempt";
    // The new wait keeps its own 8 s, counted from when it was turned on.
    run.advance(7900ms);
    EXPECT_FALSE(model->busyID());
    run.advance(100ms);
    EXPECT_EQ(model->busyID(), a.id());
    run.finishAllWork();
    EXPECT_EQ(callCount("eject disk4"), 1);
}

// The ejection runs on its worker for three seconds while the drive writes
// 100 MB a second: once a second, one reading of its counters, and the
// progress published; never a word of it being done before the ejection
// returns, and nothing left of it after.
TEST_F(Ejection, WritingProgressOnceASecondUntilTheEjectionReturns) {
    // Decimal megabytes: 1 MB = 1,000,000 bytes.
    constexpr std::uint64_t MB = 1000 * 1000;
    listed({a, b});
    const std::string id = a.id();
    // Counter values at the start: 4000 MB written and 300 MB waiting. Each second below adds 100
    // MB written and removes 100 MB waiting.
    system.writeCounters.set("disk4", {4000 * MB, 300 * MB, false});
    std::vector<std::string> heard;
    model->onWriting = [&](const Drive& drive, bool writing) { heard.push_back(drive.bsdName + (writing ? " on" : " off")); };
    std::vector<std::optional<WriteProgress>> shown;
    int readingsWhileEjecting = 0;
    operations.onEject = [&](const Drive&) -> EjectionResult {
        // Taken as the ejection begins: no reading has been published yet.
        shown.push_back(model->writeProgress().count(id) ? std::optional(model->writeProgress().at(id)) : std::nullopt);
        for (std::uint64_t second = 1; second <= 3; ++second) {
            system.writeCounters.set("disk4", {(4000 + 100 * second) * MB, (300 - 100 * second) * MB, false});
            // 999 ms then 1 ms pins each reading to exactly one second.
            run.advance(999ms);
            EXPECT_EQ(run.workers.pending(), 0u) << "no reading before the second is up";
            run.advance(1ms);
            EXPECT_EQ(run.workers.pending(), 1u);
            if (run.workers.pending() != 1) break;
            // Readings run at utility priority, below the ejection's.
            EXPECT_EQ(run.workers.next().priority, WorkPriority::utility);
            run.finishWork();
            shown.push_back(model->writeProgress().count(id) ? std::optional(model->writeProgress().at(id)) : std::nullopt);
            EXPECT_EQ(model->busyID(), id);
            EXPECT_FALSE(model->success());
        }
        // One reading when the ejection starts and three timed ones, four in all, as checked
        // below.
        readingsWhileEjecting = system.writeCounters.readings();
        std::erase_if(attached, [&](const Drive& d) { return d.id() == id; });
        return Ejected{};
    };

    model->eject(a);
    run.finishAllWork();

    ASSERT_EQ(shown.size(), 4u);
    EXPECT_FALSE(shown[0]) << "nothing before the first second";
    for (std::uint64_t second = 1; second <= 3; ++second) {
        ASSERT_TRUE(shown[second]);
        // Written bytes are counted from the first reading: 4100 − 4000 = 100 MB after one second,
        // 300 MB after three.
        EXPECT_EQ(shown[second]->writtenBytes, static_cast<std::int64_t>(100 * second * MB));
        EXPECT_EQ(shown[second]->waitingBytes, static_cast<std::int64_t>((300 - 100 * second) * MB));
        EXPECT_FALSE(shown[second]->waitingAtMost);
        EXPECT_EQ(shown[second]->bytesPerSecond, static_cast<std::int64_t>(100 * MB));
    }
    // secondsLeft is what is waiting divided by the rate: 200 MB / 100 MB/s = 2 s after the first
    // second, and 0 / 100 = 0 after the third.
    EXPECT_EQ(shown[1]->secondsLeft, 2);
    EXPECT_EQ(shown[3]->secondsLeft, 0);
    EXPECT_EQ(readingsWhileEjecting, 4) << "the one at the start, then one a second";
    // One "on" as the progress starts and one "off" after the ejection returns.
    EXPECT_EQ(heard, (std::vector<std::string>{"disk4 on", "disk4 off"}));
    EXPECT_TRUE(model->writeProgress().empty());
    EXPECT_EQ(model->success(), safeToRemove(a));
    // Ten more seconds bring no reading, so the reading loop ended with the ejection.
    run.advance(10s);
    EXPECT_EQ(system.writeCounters.readings(), 4) << "no reading once the ejection has returned";
}

// A drive with nothing to write, or no counters, shows nothing and is not told.
TEST_F(Ejection, NoProgressWithoutWriting) {
    listed({a, b});
    // disk4 has nothing waiting to be written; disk5 has no counters at all.
    system.writeCounters.set("disk4", {4000, 0, true});
    bool heard = false;
    model->onWriting = [&](const Drive&, bool) { heard = true; };
    for (const Drive& drive : {a, b}) {
        // Each attempt lasts 5 s, long enough for five one-second readings had any been scheduled,
        // and then refuses so the drive stays.
        operations.onEject = [&](const Drive&) -> EjectionResult {
            run.advance(5s);
            run.finishAllWork();
            EXPECT_TRUE(model->writeProgress().empty());
            return Blocked{drive, refusalBy(77)};
        };
        model->eject(drive);
        run.finishAllWork();
    }
    EXPECT_FALSE(heard);
}

TEST_F(Ejection, NothingHappensInPreview) {
    // A preview model comes with its own sample drives.
    makeModel(true);
    const auto drives = model->drives();
    const Drive card = drives.front();
    model->eject(card);
    model->ejectAll();
    model->waitForEjection(card);
    run.advance(20s);
    // None of the three calls reaches the operations, even after 20 s.
    EXPECT_TRUE(operations.calls.empty());
    EXPECT_EQ(model->drives(), drives);
    EXPECT_TRUE(model->waiting().empty());
    EXPECT_FALSE(model->busyID());
}

// The success timer, the wait loops and the monitoring loop hold the model
// weakly: releasing it ends them.
using Lifetime = Ejection;

TEST_F(Lifetime, SleepingTasksEndWithTheModel) {
    listed({a, b, c});
    ejectAnswers();
    operations.onDiagnose = [](const Drive&, const std::optional<EjectionFailure>&, bool) { return scanFinding({}); };
    model->eject(c);
    run.finishAllWork();
    model->waitForEjection(a);
    model->startAccessMonitoring();
    run.finishAllWork();
    // All three sleeping tasks exist, and no work is queued that could hold the model.
    ASSERT_TRUE(model->hasSuccessTask());
    ASSERT_TRUE(model->hasWaitTask(a.id()));
    ASSERT_TRUE(model->hasMonitorTask());
    ASSERT_EQ(run.workers.pending(), 0u);

    std::weak_ptr<AppModel> weak = model;
    model.reset();
    // The model is freed at once, so none of the sleeping tasks kept it alive.
    EXPECT_TRUE(weak.expired());
    const auto calls = operations.calls;
    run.advance(30s);
    // 30 s covers the banner, the wait and the monitoring intervals; none of them calls anything
    // after the release.
    EXPECT_EQ(operations.calls, calls);
    EXPECT_EQ(run.clock.pendingTimers(), 0u);
    EXPECT_EQ(run.workers.pending(), 0u);
}

// A pass in progress keeps the model until its scan has been handled.
TEST_F(Lifetime, AScanInProgressKeepsTheModelUntilItEnds) {
    listed({a, b});
    operations.onDiagnose = [](const Drive&, const std::optional<EjectionFailure>&, bool) { return scanFinding({}); };
    model->startAccessMonitoring();
    run.settle();
    // One scan is on the worker when the test's reference is released.
    ASSERT_EQ(run.workers.pending(), 1u);

    std::weak_ptr<AppModel> weak = model;
    model.reset();
    // The scan in flight still keeps the model alive.
    EXPECT_FALSE(weak.expired());
    run.finishAllWork();
    EXPECT_TRUE(weak.expired());
    run.advance(30s);
    // Only the in-flight scan of disk5 ever ran; the pass did not go on, and no new pass was
    // scheduled.
    EXPECT_EQ(callCount("diagnose disk5"), 1) << "the pass ran to its end, and no other followed";
    EXPECT_EQ(run.clock.pendingTimers(), 0u);
}

}  // namespace
}  // namespace vantrel::testing
