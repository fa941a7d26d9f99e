// The application model's own costs, on the hand-driven runtime with fake
// operations: no real time passes and no real drive is touched.
//
//   MonitoringPass/ImmediateScan   one access-monitoring pass over 3 drives,
//                                  each scan answering at once with a fixed
//                                  finding of a few files;
//   MonitoringPass/WorkerScan      the same pass through the application's
//                                  default scan: each drive's diagnosis (fake,
//                                  answering the same finding) handed to a
//                                  manual worker at utility priority and taken
//                                  back on the main thread;
//   ScanAlone                      the fake scans of one pass awaited by a bare
//                                  task, without the model: what the first
//                                  figure spends outside the model;
//   PanelHeight/50                 panelHeight() with 50 listed drives.

#include "FakeModelPorts.h"
#include "FakePorts.h"
#include "ManualRuntime.h"
#include "SampleRecords.h"
#include "model/AppModel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using testing::FakeDefaults;
using testing::FakeScreen;
using testing::FakeSystem;
using testing::FakeWorkspace;
using testing::ManualRuntime;
using testing::makeDrive;

OpenFile benchFile(std::int32_t pid, const std::string& path, const std::string& access) {
    return OpenFile(ProcessIdentity{pid, 501, "/usr/bin/editor", 1000, 0}, pid, "editor", 501,
                    std::to_string(3 + pid % 7), access, "REG", path, 4096);
}

// What a scan of a drive with a few open files finds.
Diagnosis fewFiles(const std::string& root, int count) {
    std::vector<OpenFile> files;
    for (int i = 0; i < count; ++i)
        files.push_back(benchFile(1000 + i, root + "/Documents/file-" + std::to_string(i) + ".txt", i == 0 ? "w" : "r"));
    return Diagnosis(std::nullopt, std::move(files), false, std::nullopt, std::nullopt, false);
}

Diagnosis refusal(std::int32_t pid, std::vector<OpenFile> files) {
    return Diagnosis(EjectionFailure{pid, "/usr/bin/editor", "dissented by PID"}, std::move(files), false,
                     std::nullopt, ProcessIdentity{pid, 501, "/usr/bin/editor", 1000, 0}, false);
}

// The core's operations, answering without recording anything.
class FixedOperations final : public DriveOperations {
public:
    std::vector<Drive> drives;
    Diagnosis finding;

    std::vector<Drive> list() const override { return drives; }
    EjectionResult eject(const Drive&) const override { return Ejected{}; }
    Diagnosis diagnose(const Drive&, const std::optional<EjectionFailure>&, bool) const override { return finding; }
    EjectionResult relaunchQuickLook(const Drive&, const Diagnosis&, bool) const override { return Ejected{}; }
    void stopProcess(const OpenFile&, const Drive&, bool) const override {}
    SpotlightStatus spotlightStatus(const MountedVolume&) const override { return SpotlightStatus{}; }
    SpotlightStatus setSpotlight(const Drive&, bool) const override { return SpotlightStatus{}; }
    IndexingControl indexingControl(const MountedVolume&) const override { return {}; }
};

// A scan that answers at once, without leaving the main thread.
Async<Diagnosis> answerAtOnce(const Diagnosis* finding) { co_return *finding; }

// A model on the manual runtime with its drives listed and one observer, as
// the panel's view would have.
struct Bench {
    ManualRuntime run;
    FakeSystem system;
    FixedOperations operations;
    FakeWorkspace workspace;
    FakeScreen screen;
    FakeDefaults defaults;
    std::shared_ptr<AppModel> model;
    long notifications = 0;

    Bench(std::vector<Drive> drives, Diagnosis finding, bool immediateScan) {
        operations.drives = std::move(drives);
        operations.finding = std::move(finding);
        // Without a scan of its own, the model uses the application's default one.
        AppModel::AccessScan scan;
        if (immediateScan) scan = [this](const Drive&) { return answerAtOnce(&operations.finding); };
        model = AppModel::create(ModelEnvironment{run.runtime(), operations, system.ports, workspace, screen, defaults},
                                 false, std::chrono::seconds(5), std::move(scan));
        model->observe([this] { ++notifications; });
        model->refresh();
        run.finishAllWork();
    }
    ~Bench() {
        model->stopAccessMonitoring();
        run.advance(AppModel::passInterval);
        run.finishAllWork();
        model.reset();
    }
};

std::vector<Drive> threeDrives() {
    return {makeDrive("disk4", {"Photos"}, 1000, 400), makeDrive("disk5", {"Backup"}, 1000, 400),
            makeDrive("disk6", {"Music"}, 1000, 400)};
}

// One pass per iteration: the loop's timer fires, the pass scans the three
// drives and applies each finding, and the loop goes back to sleep.
void MonitoringPass(benchmark::State& state, bool immediateScan) {
    Bench bench(threeDrives(), fewFiles("/Volumes/Photos", 4), immediateScan);
    bench.model->startAccessMonitoring();
    bench.run.settle();
    bench.run.finishAllWork();  // the first pass, which fills the maps
    if (bench.model->accessSummaries().size() != 3) {
        state.SkipWithError("the first pass did not summarise the three drives");
        return;
    }
    const long before = bench.notifications;
    for (auto _ : state) {
        bench.run.advance(AppModel::passInterval);
        if (!immediateScan) bench.run.finishAllWork();
    }
    if (bench.model->accessSummaries().size() != 3 || bench.run.clock.pendingTimers() != 1)
        state.SkipWithError("the passes did not run as expected");
    state.counters["notifications/pass"] =
        static_cast<double>(bench.notifications - before) / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(MonitoringPass, ImmediateScan, true)->Unit(benchmark::kNanosecond);
BENCHMARK_CAPTURE(MonitoringPass, WorkerScan, false)->Unit(benchmark::kNanosecond);

// The fake's share of the first figure: the same three answers awaited by a
// bare task spawned on the same runtime.
Async<void> awaitScans(const std::vector<Drive>* drives, const AppModel::AccessScan* scan, std::size_t* files) {
    for (const Drive& drive : *drives) {
        Diagnosis found = co_await (*scan)(drive);
        *files += found.files.size();
    }
}

void ScanAlone(benchmark::State& state) {
    ManualRuntime run;
    const std::vector<Drive> drives = threeDrives();
    const Diagnosis finding = fewFiles("/Volumes/Photos", 4);
    const AppModel::AccessScan scan = [&finding](const Drive&) { return answerAtOnce(&finding); };
    const Runtime runtime = run.runtime();
    std::size_t files = 0;
    for (auto _ : state) {
        runtime.spawn(awaitScans(&drives, &scan, &files));
        run.settle();
    }
    benchmark::DoNotOptimize(files);
}
BENCHMARK(ScanAlone)->Unit(benchmark::kNanosecond);

// Fifty drives: every fifth with two volumes, every seventh low on space,
// every fourth showing its diagnosis (refusals and scan findings, from none
// to more files than a card lists), and a few of those unfolded.
void PanelHeight(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<Drive> drives;
    for (int i = 0; i < count; ++i) {
        const std::string name = "Volume" + std::to_string(i);
        std::vector<std::string> volumes{name};
        if (i % 5 == 0) volumes.push_back(name + "-Data");
        const std::int64_t available = i % 7 == 3 ? 50 : 400;
        drives.push_back(makeDrive("disk" + std::to_string(10 + i), volumes, 1000, available));
    }
    Bench bench(drives, Diagnosis{}, true);
    AppModel& model = *bench.model;
    if (model.drives().size() != drives.size()) {
        state.SkipWithError("the drives were not listed");
        return;
    }

    std::map<std::string, Diagnosis> diagnoses;
    std::set<std::string> visible, expanded;
    for (int i = 0; i < count; ++i) {
        const Drive& drive = model.drives()[static_cast<std::size_t>(i)];
        if (i % 4 != 1) continue;
        const int files = (i / 4) % 3 == 0 ? 0 : (i / 4) % 3 == 1 ? 3 : 20;
        Diagnosis found = fewFiles(drive.primaryVolume().path, files);
        if (i % 8 == 1) found = refusal(1000, found.files);
        if (i % 3 == 0) found.complete = true;
        diagnoses[drive.id()] = std::move(found);
        visible.insert(drive.id());
        if (i % 12 == 1) expanded.insert(drive.id());
    }
    // Some diagnoses are kept but hidden.
    diagnoses[model.drives()[2].id()] = fewFiles(model.drives()[2].primaryVolume().path, 2);
    model.diagnoses = std::move(diagnoses);
    model.visibleDiagnoses = std::move(visible);
    model.expanded = std::move(expanded);
    model.error = std::string("Something went wrong.");

    double height = 0;
    for (auto _ : state) {
        height = model.panelHeight();
        benchmark::DoNotOptimize(height);
    }
    state.counters["height"] = height;
}
BENCHMARK(PanelHeight)->Arg(50)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vantrel

BENCHMARK_MAIN();
