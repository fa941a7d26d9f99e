// The drive list: coalesced refreshes, results that arrive too late, and
// per-drive state that leaves with its drive.

#include "ModelFixture.h"

#include "text/L10n.h"

namespace vantrel::testing {
namespace {

using namespace std::chrono_literals;

using Refresh = ModelFixture;

// The first refresh occupies a worker at user-initiated priority. The three requests made during
// it collapse into a single pending flag, which produces exactly one more listing.
TEST_F(Refresh, RequestsDuringARunLeadToOneMoreRun) {
    const Drive a = makeDrive("disk4", {"A"});
    operations.onList = [a] { return std::vector<Drive>{a}; };
    model->refresh();
    run.settle();
    ASSERT_EQ(run.workers.pending(), 1u);
    EXPECT_EQ(run.workers.next().priority, WorkPriority::userInitiated);
    EXPECT_TRUE(model->refreshing());
    for (int i = 0; i < 3; ++i) model->refresh();
    EXPECT_TRUE(model->refreshPending());

    run.finishAllWork();
    // Two listings in total: the one in progress, plus one for all three requests together.
    EXPECT_EQ(callCount("list"), 2);
    EXPECT_FALSE(model->refreshing());
    EXPECT_FALSE(model->refreshPending());
    ASSERT_EQ(model->drives().size(), 1u);
}

// While an ejection holds `busyID`, refresh requests start no listing; they only set the pending
// flag. Here the refused ejection keeps the operation running until its worker finishes.
TEST_F(Refresh, RequestsDuringAnOperationLeadToOneRefreshAfterIt) {
    const Drive a = makeDrive("disk4", {"A"});
    listed({a});
    operations.onEject = [a](const Drive&) -> EjectionResult { return Blocked{a, refusalBy(77)}; };
    model->eject(a);
    run.settle();
    ASSERT_EQ(model->busyID(), a.id());

    for (int i = 0; i < 3; ++i) model->refresh();
    run.settle();
    EXPECT_TRUE(model->refreshPending());
    EXPECT_FALSE(model->refreshing());
    EXPECT_EQ(run.workers.pending(), 1u) << "only the ejection is running";

    run.finishAllWork();
    EXPECT_EQ(callCount("list"), 2) << "the first listing, then one after the operation";
    EXPECT_FALSE(model->refreshPending());
}

// A listing that began before an operation may predate its changes.
struct StaleCase {
    const char* name;
    bool operationEndsFirst;  // the operation is over before the listing returns
    // Makes the first, stale listing throw instead of returning.
    bool listingFails;
    friend void PrintTo(const StaleCase& c, std::ostream* os) { *os << c.name; }
};

class StaleListing : public ModelFixture, public ::testing::WithParamInterface<StaleCase> {};

// A listing started before an ejection must neither replace the drives, dismiss the banner nor
// show its error. Exactly one fresh listing must follow: at once when the operation has already
// ended, otherwise once it does.
TEST_P(StaleListing, IsDiscardedAndListedAgainAfterTheOperation) {
    const StaleCase& c = GetParam();
    const Drive a = makeDrive("disk4", {"A"});
    const Drive b = makeDrive("disk5", {"B"});
    listed({a, b});

    // The old listing still sees b; the ejection takes b away.
    int lists = 0;
    // The first call returns the old view that still contains b, or throws. Every later call
    // returns `attached`, which the ejection cuts down to {a}.
    operations.onList = [&]() -> std::vector<Drive> {
        ++lists;
        if (lists == 1 && c.listingFails) throw VantrelError::message("listing failed");
        return lists == 1 ? std::vector<Drive>{a, b} : attached;
    };
    operations.onEject = [&](const Drive&) -> EjectionResult {
        attached = {a};
        return Ejected{};
    };
    model->refresh();
    run.settle();
    model->eject(b);
    run.settle();
    // Worker 0 is the listing and worker 1 is the ejection, so `finishWork(1)` lets the ejection
    // end first.
    ASSERT_EQ(run.workers.pending(), 2u);  // the listing, then the ejection

    if (c.operationEndsFirst) {
        run.finishWork(1);
        ASSERT_FALSE(model->busyID());
    }
    const auto drivesBefore = model->drives();
    const auto bannerBefore = model->success();
    // This completes the stale listing; its result, or its failure, is dropped.
    run.finishWork(0);
    EXPECT_EQ(model->drives(), drivesBefore) << "the old listing is not applied";
    EXPECT_EQ(model->success(), bannerBefore) << "nor does it dismiss the banner";
    EXPECT_FALSE(model->error()) << "nor is its failure shown";
    if (c.operationEndsFirst)
        EXPECT_TRUE(model->refreshing()) << "listing again at once";
    else
        EXPECT_TRUE(model->refreshPending()) << "listing again after the operation";

    run.finishAllWork();
    // Two listings: the discarded one and the fresh one. A third would mean the requests were not
    // coalesced.
    EXPECT_EQ(lists, 2) << "exactly one fresh listing follows";
    EXPECT_EQ(model->drives(), std::vector<Drive>{a});
    // The ejection's banner survives the fresh listing.
    EXPECT_TRUE(model->success());
    EXPECT_FALSE(model->refreshing());
    EXPECT_FALSE(model->refreshPending());
}

INSTANTIATE_TEST_SUITE_P(Model, StaleListing,
                         ::testing::Values(StaleCase{"WhileTheOperationRuns", false, false},
                                           StaleCase{"AfterTheOperationEnded", true, false},
                                           StaleCase{"FailingAfterTheOperationEnded", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failing listing leaves the drives and per-drive diagnoses as they were and sets `error`. The
// error then stays through a later listing that succeeds.
TEST_F(Refresh, FailedListingKeepsTheListAndShowsTheErrorUntilClosed) {
    const Drive a = makeDrive("disk4", {"A"});
    const Drive b = makeDrive("disk5", {"B"});
    listed({a});
    // A stored diagnosis lets the test show that a failed listing does not clear per-drive state.
    model->diagnoses.update([&](auto& map) { map[a.id()] = scanFinding({}); });

    operations.onList = []() -> std::vector<Drive> { throw VantrelError::message("no answer"); };
    model->refresh();
    run.finishAllWork();
    EXPECT_EQ(model->error(), "no answer");
    EXPECT_EQ(model->drives(), std::vector<Drive>{a});
    EXPECT_EQ(model->diagnoses().count(a.id()), 1u);
    EXPECT_FALSE(model->refreshing());

    // This listing adds b without clearing the earlier error.
    listed({a, b});
    EXPECT_EQ(model->drives(), (std::vector<Drive>{a, b}));
    EXPECT_EQ(model->error(), "no answer");
}

// When b disappears from a listing, every per-drive set and map drops b's id, b's wait task ends,
// and `settingsDriveID` is cleared. Entries for a, and the general `error`, stay untouched.
TEST_F(Refresh, AVanishedDriveTakesItsStateWithIt) {
    const Drive a = makeDrive("disk4", {"A"});
    const Drive b = makeDrive("disk5", {"B"});
    listed({a, b});
    for (const Drive* d : {&a, &b}) {
        const std::string id = d->id();
        model->diagnoses.update([&](auto& map) { map[id] = refusalBy(77); });
        model->accessSummaries.update([&](auto& map) { map[id] = AccessSummary{1, 0, false}; });
        model->accessErrors.update([&](auto& ids) { ids.insert(id); });
        model->visibleDiagnoses.update([&](auto& ids) { ids.insert(id); });
        model->expanded.update([&](auto& ids) { ids.insert(id); });
        // Starts a wait for each drive, so both ids are in `waiting` before b vanishes.
        model->waitForEjection(*d);
    }
    model->settingsDriveID = b.id();
    model->error = "earlier";

    listed({a});
    const std::set<std::string> onlyA{a.id()};
    EXPECT_EQ(model->diagnoses().size(), 1u);
    EXPECT_EQ(model->diagnoses().count(a.id()), 1u);
    EXPECT_EQ(model->accessSummaries().size(), 1u);
    EXPECT_EQ(model->accessSummaries().count(a.id()), 1u);
    EXPECT_EQ(model->accessErrors(), onlyA);
    EXPECT_EQ(model->visibleDiagnoses(), onlyA);
    EXPECT_EQ(model->expanded(), onlyA);
    EXPECT_EQ(model->waiting(), onlyA);
    EXPECT_FALSE(model->hasWaitTask(b.id()));
    EXPECT_TRUE(model->hasWaitTask(a.id()));
    EXPECT_FALSE(model->settingsDriveID());
    EXPECT_EQ(model->error(), "earlier");

    // After 8 seconds only a's wait tries an ejection. A call for disk5 would show that b's wait
    // outlived its drive.
    operations.onEject = [](const Drive&) -> EjectionResult { return Ejected{}; };
    run.advance(8s);
    run.finishAllWork();
    EXPECT_EQ(callCount("eject disk5"), 0) << "the vanished drive's wait ended";
    EXPECT_EQ(callCount("eject disk4"), 1);
}

// The success banner survives a listing of the same drives, whatever their figures.
struct BannerCase {
    const char* name;
    std::vector<Drive> next;
    // Whether the success banner must still be present after listing `next`.
    bool bannerStays;
    friend void PrintTo(const BannerCase& c, std::ostream* os) { *os << c.name; }
};

class BannerAfterRefresh : public ModelFixture, public ::testing::WithParamInterface<BannerCase> {};

// Starting from A and B, the banner survives only a listing with the same drives and the same
// volumes. New capacities keep it, while a missing drive, an added drive or an extra volume
// dismisses it. The drive list is replaced in every case.
TEST_P(BannerAfterRefresh, StaysOnlyForTheSameSetOfDrives) {
    listed({makeDrive("disk4", {"A"}), makeDrive("disk5", {"B"})});
    model->success = "ejected";
    listed(GetParam().next);
    EXPECT_EQ(model->success().has_value(), GetParam().bannerStays);
    EXPECT_EQ(model->drives(), GetParam().next);
}

INSTANTIATE_TEST_SUITE_P(
    Model, BannerAfterRefresh,
    ::testing::Values(
        BannerCase{"OtherCapacities", {makeDrive("disk4", {"A"}, 2000, 5), makeDrive("disk5", {"B"}, 9, 1)}, true},
        BannerCase{"ADriveGone", {makeDrive("disk4", {"A"})}, false},
        BannerCase{"ADriveWithAnotherVolume", {makeDrive("disk4", {"A", "C"}), makeDrive("disk5", {"B"})}, false},
        BannerCase{"ADriveAdded", {makeDrive("disk4", {"A"}), makeDrive("disk5", {"B"}), makeDrive("disk6", {"C"})},
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Refresh, DoesNothingInPreview) {
    // The model is rebuilt in preview mode.
    makeModel(true);
    const auto drives = model->drives();
    const auto diagnoses = model->diagnoses();
    // Resetting the counter means only notifications caused by `refresh` are counted.
    notifications = 0;
    model->refresh();
    run.settle();
    EXPECT_FALSE(model->refreshing());
    EXPECT_FALSE(model->refreshPending());
    EXPECT_EQ(run.workers.pending(), 0u);
    EXPECT_EQ(model->drives(), drives);
    EXPECT_EQ(notifications, 0);
}

// Observers hear of every assignment, before the value changes.
TEST_F(Refresh, ObserversHearOfEachAssignmentBeforeItIsMade) {
    // Observers are called just before a value is assigned, so each reading of `busyID` shows the
    // state from before that assignment.
    const Drive a = makeDrive("disk4", {"A"});
    listed({a});
    operations.onEject = [a](const Drive&) -> EjectionResult { return Blocked{a, refusalBy(77)}; };
    std::vector<bool> busyWhenTold;
    // Each notification records whether `busyID` was set at that moment.
    model->observe([&] { busyWhenTold.push_back(model->busyID().has_value()); });

    model->eject(a);  // the drive's wait is cancelled: one update, even with no wait
    EXPECT_EQ(busyWhenTold, std::vector<bool>{false});
    run.settle();  // busyID, activity, error and success are assigned as the attempt begins
    // The first value is from the cancelled wait. When the attempt begins, four more follow:
    // `busyID` (still unset when told), then `activity`, `error` and `success`, by which time
    // `busyID` is set.
    EXPECT_EQ(busyWhenTold, (std::vector<bool>{false, false, true, true, true}));

    busyWhenTold.clear();
    model->dismissSuccess();  // already absent, still assigned
    // Assigning a value that is already absent still notifies once.
    EXPECT_EQ(busyWhenTold.size(), 1u);
}

}  // namespace
}  // namespace vantrel::testing
