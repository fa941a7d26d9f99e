// Getting a refused drive free: examining it, stopping a process, closing
// the preview service, opening the drive's trash.

#include "model/AppModel.h"

#include "model/DriveOperations.h"
#include "ports/ProcessTable.h"
#include "ports/SystemPorts.h"
#include "ports/Workspace.h"
#include "text/L10n.h"

namespace vantrel {

void AppModel::diagnose(const Drive& drive, bool administrator) {
    if (busyID() || preview) return;
    const std::string id = drive.id();
    visibleDiagnoses.update([&](auto& ids) { ids.insert(id); });
    expanded.update([&](auto& ids) { ids.insert(id); });
    beginOperation(drive, L10n::text("diagnosis.inProgress"));
    // The examination keeps naming the process the system reported at a refused ejection.
    std::optional<EjectionFailure> failure;
    if (auto it = diagnoses().find(id); it != diagnoses().end()) failure = it->second.failure;
    env.runtime.spawn(runDiagnosis(shared_from_this(), drive, std::move(failure), administrator));
}

Async<void> AppModel::runDiagnosis(std::shared_ptr<AppModel> self, Drive drive, std::optional<EjectionFailure> failure,
                                   bool administrator) {
    const DriveOperations& operations = self->env.operations;
    std::optional<Diagnosis> found;
    std::string problem;
    try {
        auto examine = [&operations, drive, failure, administrator] {
            return operations.diagnose(drive, failure, administrator);
        };
        found = co_await self->env.runtime.work(WorkPriority::userInitiated, std::move(examine));
    } catch (...) {
        problem = describe(std::current_exception());
    }
    const std::string id = drive.id();
    if (found) {
        self->storeDiagnosis(id, *found);
        // Details asked for with administrator rights are shown, even if folded meanwhile.
        if (administrator) self->expanded.update([&](auto& ids) { ids.insert(id); });
    } else {
        self->error = problem;
    }
    self->endOperation();
}

void AppModel::relaunchQuickLook(const Drive& drive, const Diagnosis& diagnosis) {
    if (busyID() || preview) return;
    cancelWait(drive.id());
    beginOperation(drive, L10n::text("quickLook.closing"));
    env.runtime.spawn(runQuickLookRelaunch(shared_from_this(), drive, diagnosis));
}

Async<void> AppModel::runQuickLookRelaunch(std::shared_ptr<AppModel> self, Drive drive, Diagnosis previous) {
    const DriveOperations& operations = self->env.operations;
    std::optional<EjectionResult> result;
    std::string problem;
    try {
        // Forcing is asked for only once a normal close was tried and ignored.
        auto relaunch = [&operations, drive, previous] {
            return operations.relaunchQuickLook(drive, previous, previous.needsForceClose);
        };
        result = co_await self->env.runtime.work(WorkPriority::userInitiated, std::move(relaunch));
    } catch (...) {
        problem = describe(std::current_exception());
    }
    if (result) {
        self->receive(*result, drive);
    } else {
        self->error = problem;
        self->refresh();
    }
    self->endOperation();
}

void AppModel::stopProcess(const OpenFile& file, const Drive& drive, bool force) {
    if (busyID() || preview) return;
    beginOperation(drive, L10n::text(force ? "process.forceStopping" : "process.stopping"));
    env.runtime.spawn(runStop(shared_from_this(), file, drive, force));
}

Async<void> AppModel::runStop(std::shared_ptr<AppModel> self, OpenFile file, Drive drive, bool force) {
    const DriveOperations& operations = self->env.operations;
    std::optional<std::string> problem;
    try {
        auto stop = [&operations, file, drive, force] { operations.stopProcess(file, drive, force); };
        co_await self->env.runtime.work(WorkPriority::userInitiated, std::move(stop));
    } catch (...) {
        problem = describe(std::current_exception());
    }
    using Kind = OperationOutcome::Kind;
    if (problem) {
        self->error = *problem;
        self->endOperation();
        self->report(Kind::stop, {{drive.id(), drive.name, false, *problem}});
        co_return;
    }

    // What is left: a fresh look without the refusal, so the card shows the remaining files.
    std::optional<Diagnosis> found;
    try {
        auto examine = [&operations, drive] { return operations.diagnose(drive, std::nullopt, false); };
        found = co_await self->env.runtime.work(WorkPriority::utility, std::move(examine));
    } catch (...) {
        problem = describe(std::current_exception());
    }
    std::string left;
    if (found) {
        self->storeDiagnosis(drive.id(), *found);
        left = found->files.empty() ? L10n::text("diagnosis.noOpenFiles")
                                    : L10n::text("access.fileCount", {static_cast<std::int64_t>(found->files.size())});
    } else {
        self->error = *problem;
        left = *problem;
    }
    self->endOperation();
    self->report(Kind::stop, {{drive.id(), drive.name, false, left}});
}

void AppModel::openTrash(const Drive& drive) {
    if (preview) return;
    // Not an operation: it neither waits for one nor clears the banners.
    env.runtime.spawn(findTrash(shared_from_this(), drive));
}

Async<void> AppModel::findTrash(std::shared_ptr<AppModel> self, Drive drive) {
    // Looking on the drive waits for its file system, which may have stopped
    // answering: the look is a worker's, the folder is opened from here.
    std::optional<std::string> folder;
    try {
        if (!drive.volumes.empty()) {
            const Workspace& workspace = self->env.workspace;
            auto look = [&workspace, path = drive.primaryVolume().path,
                         user = self->env.ports.processes.currentUser()] { return workspace.trashFolder(path, user); };
            folder = co_await self->env.runtime.work(WorkPriority::userInitiated, std::move(look));
        }
    } catch (...) {
        folder.reset();
    }
    // The drive may have gone meanwhile, and another taken its mount point.
    if (folder && self->listed(drive.id()))
        self->env.workspace.open(*folder);
    else if (!folder)
        self->error = L10n::text("trash.unavailable");
}

void AppModel::toggleDetails(const Drive& drive) {
    const std::string id = drive.id();
    expanded.update([&](auto& ids) {
        if (!ids.erase(id)) ids.insert(id);
    });
}

void AppModel::toggleDiagnosis(const Drive& drive) {
    const std::string id = drive.id();
    if (visibleDiagnoses().count(id)) {
        visibleDiagnoses.update([&](auto& ids) { ids.erase(id); });
    } else if (diagnoses().count(id)) {
        visibleDiagnoses.update([&](auto& ids) { ids.insert(id); });
    } else {
        diagnose(drive, false);
    }
}

bool AppModel::canShowProcess(const OpenFile& file) const {
    if (!file.processIdentity) return false;
    // Asked first: a desktop that knows no application for the process
    // spares the process table a read on every redraw.
    const auto policy = env.workspace.runningApplication(file.pid);
    if (!policy || *policy == ActivationPolicy::prohibited) return false;
    // The number may belong to another process by now.
    const auto current = ProcessIdentity::read(env.ports.processes, file.pid);
    return current && *current == *file.processIdentity;
}

}  // namespace vantrel
