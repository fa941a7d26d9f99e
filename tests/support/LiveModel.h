#pragma once
// The application model as the program builds it, with the real core and
// this machine's adapters, on a LoopRuntime; only the desktop around it
// (workspace, screen, preferences) is stood in for.

#include "FakeModelPorts.h"
#include "LoopRuntime.h"
#include "model/AppModel.h"
#include "model/DriveOperations.h"
#include "platform/linux/LinuxPorts.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace vantrel::testing {

class LiveModel {
public:
    LiveModel() {
        model = loop.call([this] {
            return AppModel::create(ModelEnvironment{loop.runtime(), parts->operations, linuxPorts(), parts->workspace,
                                                     parts->screen, parts->defaults},
                                    false, std::chrono::seconds(5));
        });
    }
    ~LiveModel() { finish(); }
    LiveModel(const LiveModel&) = delete;
    LiveModel& operator=(const LiveModel&) = delete;

    // Runs `step` with the model on its thread.
    template <typename F>
    auto operator()(F step) {
        return loop.call([&] { return step(*model); });
    }

    // Until `condition` holds for the model, read on its thread after each of its steps.
    template <typename F>
    bool waitUntil(F condition, LoopRuntime::Timeout timeout = std::chrono::seconds(120)) {
        return loop.waitFor([&] { return condition(static_cast<const AppModel&>(*model)); }, timeout);
    }

    // Until no operation runs and no refresh runs or is due.
    bool settle(LoopRuntime::Timeout timeout = std::chrono::seconds(120)) {
        return waitUntil([](const AppModel& m) { return !m.busyID() && !m.refreshing() && !m.refreshPending(); },
                         timeout);
    }

    // The listed drive with a volume mounted at `mountPath`.
    std::optional<Drive> driveAt(const std::string& mountPath) {
        return loop.call([&]() -> std::optional<Drive> {
            for (const Drive& drive : model->drives())
                if (std::any_of(drive.volumes.begin(), drive.volumes.end(),
                                [&](const MountedVolume& v) { return v.path == mountPath; }))
                    return drive;
            return std::nullopt;
        });
    }

    // Lets the calls that are out end, stops the loop and lets the model go;
    // false when a call was still running at the end.
    bool finish() {
        if (!model) return true;
        const bool settled = loop.stop();
        model.reset();
        // A call still running refers to them; they stay for it.
        if (!settled) static_cast<void>(parts.release());
        return settled;
    }

private:
    struct Parts {
        CoreDriveOperations operations{linuxPorts()};
        FakeWorkspace workspace;
        FakeScreen screen;
        FakeDefaults defaults;
    };
    LoopRuntime loop;  // first: it outlives everything the tasks refer to
    std::unique_ptr<Parts> parts = std::make_unique<Parts>();
    std::shared_ptr<AppModel> model;
};

}  // namespace vantrel::testing
