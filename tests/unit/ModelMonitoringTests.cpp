// Open-file counts while the panel is open: one drive after another, a pass
// every five seconds, never while the model is busy, and results that come
// too late are dropped.

#include "ModelFixture.h"

namespace vantrel::testing {
namespace {

using namespace std::chrono_literals;

// The application's own scan: the core's diagnosis as the user, at utility priority.
using DefaultScan = ModelFixture;

TEST_F(DefaultScan, ExaminesEachDriveAsTheUserAtUtilityPriority) {
    const Drive a = makeDrive("disk4", {"A"});
    listed({a});
    operations.onDiagnose = [](const Drive&, const std::optional<EjectionFailure>&, bool) {
        return scanFinding({openFile(10, "/Volumes/A/f", "w")});
    };
    model->startAccessMonitoring();
    run.settle();
    ASSERT_EQ(run.workers.pending(), 1u);
    EXPECT_EQ(run.workers.next().priority, WorkPriority::utility);
    run.finishWork();
    // The last call names only the disk, with no refusal passed on and no administrator rights.
    EXPECT_EQ(operations.calls.back(), "diagnose disk4") << "no refusal passed on, no administrator";
    // One file, also counted in the second field because it is open for writing.
    EXPECT_EQ(model->accessSummaries().at(a.id()), (AccessSummary{1, 1, false}));
}

// The model's scan is replaced by scanOnWorker, so each scan is recorded in `started` and answered
// from `found`.
class Monitoring : public ModelFixture {
protected:
    const Drive a = makeDrive("disk4", {"A"});
    const Drive b = makeDrive("disk5", {"B"});

    // What each drive's scan finds, by whole disk; a drive without an entry fails.
    std::map<std::string, Diagnosis> found;
    std::vector<std::string> started;  // whole disks, as each scan begins

    // `found` is looked up inside the worker's work, not when the scan starts. A change to `found`
    // before that work runs is still seen, which EjectIsEnabledByTheLastScan relies on.
    static Async<Diagnosis> scanOnWorker(Runtime runtime, Monitoring* test, Drive drive) {
        auto answer = [test, drive] {
            auto it = test->found.find(drive.bsdName);
            // A missing entry throws, which the model sees as a failed scan.
            if (it == test->found.end()) throw VantrelError::message("lsof failed");
            return it->second;
        };
        co_return co_await runtime.work(WorkPriority::utility, std::move(answer));
    }
    void SetUp() override {
        // A model that is not a preview, with the scripted scan.
        makeModel(false, [this](const Drive& drive) {
            started.push_back(drive.bsdName);
            return scanOnWorker(run.runtime(), this, drive);
        });
    }
    long scans(const Drive& drive) const { return std::count(started.begin(), started.end(), drive.bsdName); }
    // `n` pauses between passes, each pass run to its end.
    void passes(int n) {
        for (int i = 0; i < n; ++i) {
            // Each interval starts a pass; finishAllWork then runs every scan of that pass to its
            // end.
            run.advance(AppModel::passInterval);
            run.finishAllWork();
        }
    }
};

TEST_F(Monitoring, ScansDrivesOneAfterAnother) {
    listed({a, b});
    found["disk4"] = scanFinding({openFile(10, "/Volumes/A/r")});
    found["disk5"] = scanFinding({});
    model->startAccessMonitoring();
    run.settle();
    // Only the first drive has started; the second waits for the first result.
    EXPECT_EQ(started, std::vector<std::string>{"disk4"});
    run.finishWork();
    EXPECT_EQ(started, (std::vector<std::string>{"disk4", "disk5"})) << "the second drive only after the first";
    EXPECT_EQ(run.workers.pending(), 1u);
    run.finishWork();
    EXPECT_EQ(model->accessSummaries().at(a.id()), (AccessSummary{1, 0, false}));
    EXPECT_EQ(model->accessSummaries().at(b.id()), (AccessSummary{0, 0, false}));
    EXPECT_EQ(model->diagnoses().at(a.id()).files.size(), 1u);

    // The next pass comes five seconds after the last one ended: not at 4.9 s, but at 5.0 s.
    run.advance(4900ms);
    EXPECT_EQ(scans(a), 1);
    run.advance(100ms);
    EXPECT_EQ(scans(a), 2) << "the next pass five seconds after";
}

// canEject follows the last scan of the drive.
TEST_F(Monitoring, EjectIsEnabledByTheLastScan) {
    listed({a});
    EXPECT_FALSE(model->canEject(a)) << "before the first scan";
    model->startAccessMonitoring();

    struct Pass {
        const char* name;
        std::optional<Diagnosis> finding;  // none: the scan fails
        bool canEject;
    };
    const std::vector<Pass> passes = {
        {"read", scanFinding({openFile(10, "/Volumes/A/f", "r")}), true},
        {"write", scanFinding({openFile(10, "/Volumes/A/f", "w")}), false},
        {"update", scanFinding({openFile(10, "/Volumes/A/f", "u")}), false},
        {"failed", std::nullopt, true},
        {"no files", scanFinding({}), true},
    };
    // Each row sets what the next scan finds. finishAllWork answers it, and the final 5 s advance
    // starts the next pass.
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.name);
        if (pass.finding)
            found["disk4"] = *pass.finding;
        else
            found.erase("disk4");
        run.finishAllWork();
        // Read access leaves eject enabled; write or update access disables it; a failed scan or
        // no files enables it.
        EXPECT_EQ(model->canEject(a), pass.canEject);
        EXPECT_EQ(model->accessErrors().count(a.id()), pass.finding ? 0u : 1u);
        EXPECT_EQ(model->accessSummaries().count(a.id()), pass.finding ? 1u : 0u);
        run.advance(5s);
    }
    // Five scans finished and a sixth started by the last 5 s advance: 6 in all, the failed one
    // included.
    EXPECT_EQ(scans(a), 6) << "a failed scan is tried again in the next pass";
    EXPECT_FALSE(model->error()) << "scan failures are not shown";

    found["disk4"] = scanFinding({});
    operations.onEject = [](const Drive& d) -> EjectionResult { return Blocked{d, refusalBy(77)}; };
    model->eject(a);
    run.settle();
    // While the ejection's work is pending, the model is busy, which disables eject whatever the
    // scan said.
    EXPECT_FALSE(model->canEject(a)) << "while an operation runs";
}

TEST_F(Monitoring, StopForgetsTheCountsAndEndsTheLoop) {
    listed({a});
    found["disk4"] = scanFinding({});
    model->startAccessMonitoring();
    run.finishAllWork();
    model->stopAccessMonitoring();
    // Stopping clears the counts as well as the flag.
    EXPECT_FALSE(model->monitoringEnabled());
    EXPECT_TRUE(model->accessSummaries().empty());
    run.advance(30s);
    // Only the scan from before the stop ever ran.
    EXPECT_EQ(scans(a), 1);
    EXPECT_FALSE(model->hasMonitorTask());
    EXPECT_EQ(run.clock.pendingTimers(), 0u);
}

// Closing and reopening the panel before the old loop ended leaves one loop.
class QuickRestart : public Monitoring, public ::testing::WithParamInterface<bool> {};

TEST_P(QuickRestart, LeavesExactlyOneLoop) {
    // true restarts while the first scan is still on the worker; false restarts after it finished,
    // during the pause.
    const bool duringScan = GetParam();
    listed({a});
    found["disk4"] = scanFinding({openFile(10, "/Volumes/A/f")});
    model->startAccessMonitoring();
    if (!duringScan) run.finishAllWork();
    run.settle();
    const long before = scans(a);

    model->stopAccessMonitoring();
    model->startAccessMonitoring();
    EXPECT_TRUE(model->monitoringEnabled());
    if (duringScan) {
        // The old loop's scan is answered after the restart, and its result must not land.
        run.finishWork();  // the old pass's result
        EXPECT_TRUE(model->accessSummaries().empty()) << "a scan from before the stop is dropped";
    }
    run.settle();
    EXPECT_TRUE(model->hasMonitorTask());
    // The new loop starts its first pass without waiting the 5 s.
    EXPECT_EQ(scans(a), before + 1) << "the new loop's first pass starts at once";
    run.finishAllWork();
    EXPECT_EQ(model->accessSummaries().count(a.id()), 1u);

    passes(4);
    // Four intervals bring four more passes, 5 in all since `before`, so the old loop adds none.
    EXPECT_EQ(scans(a), before + 5) << "one pass every five seconds";
}

INSTANTIATE_TEST_SUITE_P(Model, QuickRestart, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "DuringAScan" : "WhilePausing"); });

TEST_F(Monitoring, AResultAfterClosingIsDropped) {
    listed({a, b});
    found["disk4"] = scanFinding({openFile(10, "/Volumes/A/f")});
    found["disk5"] = scanFinding({});
    model->startAccessMonitoring();
    run.settle();
    // Stopping with a's scan still pending and b's not yet begun.
    model->stopAccessMonitoring();
    run.finishAllWork();
    EXPECT_TRUE(model->accessSummaries().empty());
    EXPECT_TRUE(model->diagnoses().empty());
    run.advance(30s);
    EXPECT_EQ(scans(a), 1);
    EXPECT_EQ(scans(b), 0);
    EXPECT_FALSE(model->hasMonitorTask());
}

// An operation that begins during a scan: the result is dropped, nothing is
// scanned while the model is busy, and a full pass follows the refresh that
// ends the operation within 0.2 s.
TEST_F(Monitoring, AnOperationPausesScanning) {
    listed({a, b});
    found["disk4"] = scanFinding({openFile(10, "/Volumes/A/f")});
    found["disk5"] = scanFinding({});
    operations.onEject = [](const Drive& d) -> EjectionResult { return Blocked{d, refusalBy(77)}; };
    model->startAccessMonitoring();
    run.settle();
    model->eject(b);
    run.settle();
    // The ejection of b started while a's scan was on the worker; that scan is answered now but
    // its result is dropped.
    run.finishWork();  // a's scan, overtaken by the ejection
    EXPECT_EQ(model->accessSummaries().count(a.id()), 0u);
    EXPECT_EQ(model->diagnoses().count(a.id()), 0u);

    // With the ejection still unanswered, 20 s pass and no scan starts.
    run.advance(20s);
    EXPECT_EQ(scans(a), 1);
    EXPECT_EQ(scans(b), 0);
    run.finishWork();  // the ejection, refused
    // The refused ejection started a refresh; no pass may start while it runs.
    ASSERT_TRUE(model->refreshing());
    run.advance(1s);
    EXPECT_EQ(scans(a), 1) << "nor while the list is refreshed";
    run.finishWork();  // the listing
    ASSERT_FALSE(model->refreshing());
    // The pass starts within 0.2 s after the listing, and scans a first, then b.
    run.advance(200ms);
    EXPECT_EQ(scans(a), 2);
    run.finishAllWork();
    EXPECT_EQ(scans(b), 1);
    EXPECT_EQ(model->accessSummaries().count(a.id()), 1u);
    EXPECT_EQ(model->accessSummaries().at(b.id()), (AccessSummary{0, 0, false}));
}

TEST_F(Monitoring, ARefusalsDiagnosisIsKeptWhileItsCountsAreUpdated) {
    listed({a, b});
    const Diagnosis refusal = refusalBy(77, {openFile(77, "/Volumes/A/f")});
    model->diagnoses.update([&](auto& map) {
        map[a.id()] = refusal;
        map[b.id()] = scanFinding({openFile(10, "/Volumes/B/old")});
    });
    const Diagnosis onA = scanFinding({openFile(77, "/Volumes/A/f", "w"), openFile(78, "/Volumes/A/g")});
    const Diagnosis onB = scanFinding({});
    found["disk4"] = onA;
    found["disk5"] = onB;
    model->startAccessMonitoring();
    run.finishAllWork();
    EXPECT_EQ(model->diagnoses().at(a.id()).failure, refusal.failure);
    EXPECT_EQ(model->diagnoses().at(a.id()).files, refusal.files);
    // The counts follow the new scan: two files, one of them open for writing.
    EXPECT_EQ(model->accessSummaries().at(a.id()), (AccessSummary{2, 1, false}));
    EXPECT_TRUE(model->diagnoses().at(b.id()).files.empty()) << "a scan's diagnosis is replaced";
}

// What a plain scan may replace: a refusal's diagnosis never, a complete
// list (administrator rights) while it is shown; a scan's own, or a complete
// list the user hid, it does.
TEST_F(Monitoring, AScanReplacesOnlyWhatItCanSeeAsWell) {
    struct Case {
        const char* what;
        Diagnosis before;
        bool shown;
        bool replaced;
    };
    // Builds a diagnosis made with administrator rights, complete or cut short.
    auto administrators = [](std::vector<OpenFile> files, bool complete) {
        Diagnosis d = scanFinding(std::move(files), complete);
        d.administrator = true;
        return d;
    };
    const Case cases[] = {
        {"a refusal's diagnosis", refusalBy(77, {openFile(77, "/Volumes/A/f")}), true, false},
        {"the administrator's list, shown", administrators({openFile(0, "/Volumes/A/root-file")}, true), true, false},
        {"the administrator's list cut short, shown", administrators({openFile(0, "/Volumes/A/r")}, false), true,
         false},
        {"the administrator's list, hidden", administrators({openFile(0, "/Volumes/A/root-file")}, true), false,
         true},
        // Root's own scan is complete, but a pass sees as much: it follows
        // files being closed and opened.
        {"root's complete list, shown", scanFinding({openFile(0, "/Volumes/A/root-file")}, true), true, true},
        {"an earlier scan's list, shown", scanFinding({openFile(10, "/Volumes/A/old")}, false), true, true},
    };
    for (const auto& c : cases) {
        // A fresh setup for each row; monitoring is stopped at the end of each row so no loop
        // carries over.
        SetUp();
        listed({a});
        model->diagnoses.update([&](auto& map) { map[a.id()] = c.before; });
        if (c.shown) model->visibleDiagnoses.update([&](auto& ids) { ids.insert(a.id()); });
        // Every row's scan finds one written file and is incomplete.
        found["disk4"] = scanFinding({openFile(10, "/Volumes/A/new", "w")}, false);
        model->startAccessMonitoring();
        run.finishAllWork();
        // A second pass is run too, so a diagnosis kept once is shown to stay kept.
        run.advance(AppModel::passInterval);  // a second pass changes nothing either
        run.finishAllWork();
        EXPECT_EQ(model->diagnoses().at(a.id()).files != c.before.files, c.replaced) << c.what;
        // The summary always comes from the scan: one file, counted in the second field as
        // written, and incomplete because the scan was not complete.
        EXPECT_EQ(model->accessSummaries().at(a.id()), (AccessSummary{1, 1, true})) << c.what << ": counts follow the scan";
        model->stopAccessMonitoring();
        run.finishAllWork();
    }
}

TEST_F(Monitoring, AResultForADriveRefreshedAwayEndsThePass) {
    listed({a, b});
    found["disk4"] = scanFinding({});
    found["disk5"] = scanFinding({});
    model->startAccessMonitoring();
    run.settle();
    attached = {b};
    model->refresh();
    run.settle();
    // finishWork takes an index into the pending work: the listing (index 1) is answered before
    // a's scan (index 0).
    run.finishWork(1);  // the listing returns first
    run.finishWork(0);  // then a's scan
    // a has left the list by the time its scan returns, so the result is dropped and the pass ends
    // there.
    EXPECT_TRUE(model->accessSummaries().empty());
    EXPECT_EQ(run.workers.pending(), 0u) << "b waits for the next pass";
    run.advance(5s);
    run.finishAllWork();
    EXPECT_EQ(model->accessSummaries().count(b.id()), 1u);
}

TEST_F(Monitoring, DoesNothingInPreview) {
    makeModel(true);
    const auto summaries = model->accessSummaries();
    model->startAccessMonitoring();
    run.advance(10s);
    // A preview model never starts monitoring and makes no calls, even after 10 s.
    EXPECT_FALSE(model->monitoringEnabled());
    EXPECT_FALSE(model->hasMonitorTask());
    EXPECT_TRUE(operations.calls.empty());
    EXPECT_EQ(model->accessSummaries(), summaries);
    // Closing the panel keeps the sample counts, so the eject buttons stay enabled.
    model->stopAccessMonitoring();
    EXPECT_EQ(model->accessSummaries(), summaries);
    EXPECT_TRUE(model->canEject(model->drives()[0]));
}

TEST(AccessSummaryOf, CountsDistinctRegularFiles) {
    // Five entries: the same file opened twice, a directory, and two other regular files.
    const Diagnosis d = scanFinding({
        openFile(10, "/Volumes/A/f", "r"),
        openFile(11, "/Volumes/A/f", "w"),  // the same file again: counted once, and as written
        openFile(10, "/Volumes/A/g", "u"),
        openFile(10, "/Volumes/A/dir", "w", "DIR"),
        openFile(10, "/Volumes/A/h", "rw"),
    });
    // Three distinct regular files (f, g and h). The directory is not counted, and f's second
    // entry is not counted again.
    EXPECT_EQ(AccessSummary::of(d), (AccessSummary{3, 2, false}));

    Diagnosis noted = scanFinding({}, true);
    noted.note = "some processes could not be examined";
    // A note marks the summary incomplete even when the scan is complete.
    EXPECT_TRUE(AccessSummary::of(noted).incomplete);
    // A scan that is not complete is incomplete; a complete scan with no note is not.
    EXPECT_TRUE(AccessSummary::of(scanFinding({}, false)).incomplete);
    EXPECT_FALSE(AccessSummary::of(scanFinding({}, true)).incomplete);
}

}  // namespace
}  // namespace vantrel::testing
