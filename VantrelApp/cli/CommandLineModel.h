#pragma once
// The application's model run by a command-line mode, without a desktop:
// the poll loop as its main thread, the core over this machine's ports, no
// file browser, no screen, preferences kept only while it runs.

#include "model/AppModel.h"
#include "model/DriveOperations.h"
#include "ports/DefaultsStore.h"
#include "ports/Screen.h"
#include "ports/Workspace.h"
#include "runtime/PollLoop.h"

#include <map>
#include <memory>

namespace vantrel {

class NoDesktop final : public Workspace, public Screen, public DefaultsStore {
public:
    void open(const std::string&) const override {}
    std::optional<ActivationPolicy> runningApplication(std::int32_t) const override { return std::nullopt; }
    bool activate(std::int32_t) const override { return false; }
    bool activatesApplications() const override { return false; }
    std::optional<std::string> trashFolder(const std::string&, std::uint32_t) const override { return std::nullopt; }
    std::optional<double> visibleHeight() const override { return std::nullopt; }
    void setFlag(const std::string& key, bool value) override { flags[key] = value; }
    std::optional<bool> flag(const std::string& key) const override {
        auto found = flags.find(key);
        return found == flags.end() ? std::nullopt : std::optional<bool>(found->second);
    }

private:
    std::map<std::string, bool> flags;
};

class CommandLineModel {
public:
    // Ejections are told to `events` when given.
    explicit CommandLineModel(const SystemPorts& ports, const EjectionEvents* events = nullptr)
        : operations(ports, events),
          model(AppModel::create(ModelEnvironment{loop.runtime(), operations, ports, desktop, desktop, desktop},
                                 false, std::chrono::seconds(5))) {}
    ~CommandLineModel() {
        // The tasks go first, while everything they refer to is still there.
        loop.clear();
        model.reset();
        loop.clear();
    }

    // The end of the mode, with `status`: standard output flushed, and a
    // blocking call still out after a moment (a drive that stopped
    // answering) left behind by ending the process at once, since its
    // outcome would land in a loop that is gone.
    int finish(int status);

    PollLoop loop;
    NoDesktop desktop;
    CoreDriveOperations operations;
    std::shared_ptr<AppModel> model;
};

}  // namespace vantrel
