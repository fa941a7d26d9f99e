/*
 * Hand-set test doubles for the interfaces the application model uses: drive operations,
 * workspace, screen and defaults store. Each drive operation logs a short line to `calls` and then
 * hands its arguments to the matching function the test assigned. indexingControl falls back to a
 * default value instead of failing. The workspace, screen and defaults doubles answer from public
 * maps and fields and record what was opened, activated and started, so a test can set answers
 * before a call and inspect these afterwards.
 */
#pragma once
// Stand-ins for what the application model works with: the core's blocking
// operations with answers the test sets, and the desktop around it.

#include "model/DriveOperations.h"
#include "ports/DefaultsStore.h"
#include "ports/Screen.h"
#include "ports/Workspace.h"
#include "text/VantrelError.h"

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel::testing {

// Each operation answers with what its function returns or throws; without
// one, it fails with "not expected". Calls are recorded in order.
class FakeDriveOperations final : public DriveOperations {
public:
    // Each is left empty unless the test assigns it; an empty one makes its operation throw
    // through call().
    std::function<std::vector<Drive>()> onList;
    std::function<EjectionResult(const Drive&)> onEject;
    std::function<Diagnosis(const Drive&, const std::optional<EjectionFailure>&, bool)> onDiagnose;
    std::function<EjectionResult(const Drive&, const Diagnosis&, bool)> onRelaunch;
    std::function<void(const OpenFile&, const Drive&, bool)> onStop;
    std::function<SpotlightStatus(const MountedVolume&)> onSpotlightStatus;
    std::function<SpotlightStatus(const Drive&, bool)> onSetSpotlight;
    // Without one, the switch: what most pages show.
    std::function<IndexingControl(const MountedVolume&)> onIndexingControl;
    // Mutable because the operations are const yet still record calls.
    mutable std::vector<std::string> calls;  // "list", "eject disk4", "diagnose disk4 admin", ...

    // Throws a VantrelError "not expected" when `f` is empty, before anything is forwarded.
    // Otherwise the return type follows `f`, so the same helper serves both the void and the
    // value-returning operations.
    template <typename F, typename... A>
    static auto call(const F& f, A&&... args) {
        if (!f) throw VantrelError::message("not expected");
        return f(std::forward<A>(args)...);
    }

    std::vector<Drive> list() const override {
        calls.push_back("list");
        return call(onList);
    }
    EjectionResult eject(const Drive& drive) const override {
        calls.push_back("eject " + drive.bsdName);
        return call(onEject, drive);
    }
    Diagnosis diagnose(const Drive& drive, const std::optional<EjectionFailure>& failure,
                       bool administrator) const override {
        // For example "diagnose disk4 admin failure" when both the flag and a failure are given.
        calls.push_back("diagnose " + drive.bsdName + (administrator ? " admin" : "") + (failure ? " failure" : ""));
        return call(onDiagnose, drive, failure, administrator);
    }
    EjectionResult relaunchQuickLook(const Drive& drive, const Diagnosis& previous, bool force) const override {
        calls.push_back("relaunch " + drive.bsdName + (force ? " force" : ""));
        return call(onRelaunch, drive, previous, force);
    }
    void stopProcess(const OpenFile& file, const Drive& drive, bool force) const override {
        // The entry names the process id, not the drive.
        calls.push_back("stop " + std::to_string(file.pid) + (force ? " force" : ""));
        call(onStop, file, drive, force);
    }
    SpotlightStatus spotlightStatus(const MountedVolume& volume) const override {
        calls.push_back("spotlightStatus " + volume.path);
        return call(onSpotlightStatus, volume);
    }
    SpotlightStatus setSpotlight(const Drive& drive, bool disabled) const override {
        calls.push_back(std::string("setSpotlight ") + (disabled ? "off " : "on ") + drive.bsdName);
        return call(onSetSpotlight, drive, disabled);
    }
    IndexingControl indexingControl(const MountedVolume& volume) const override {
        calls.push_back("indexingControl " + volume.path);
        // Not routed through call(), so an unset function yields a default IndexingControl and
        // never throws.
        return onIndexingControl ? onIndexingControl(volume) : IndexingControl{};
    }

};

class FakeWorkspace final : public Workspace {
public:
    mutable std::vector<std::string> opened;
    // pid to activation policy: the applications reported as running.
    std::map<std::int32_t, ActivationPolicy> applications;
    std::map<std::string, std::string> trash;  // volume path -> its trash folder for the user
    mutable std::vector<std::int32_t> activated;
    // Each command passed to start(), in order.
    mutable std::vector<std::vector<std::string>> started;
    // What start() returns, so a test can make starting fail.
    bool starts = true;

    void open(const std::string& pathOrURL) const override { opened.push_back(pathOrURL); }
    std::optional<ActivationPolicy> runningApplication(std::int32_t pid) const override {
        auto it = applications.find(pid);
        if (it == applications.end()) return std::nullopt;
        return it->second;
    }
    // Every pid is recorded, even an unknown one; the result says only whether it is in
    // `applications`.
    bool activate(std::int32_t pid) const override {
        activated.push_back(pid);
        return applications.count(pid) > 0;
    }
    bool start(const std::vector<std::string>& command) const override {
        started.push_back(command);
        return starts;
    }
    // The user id argument is ignored; the answer depends only on the volume path.
    std::optional<std::string> trashFolder(const std::string& volumePath, std::uint32_t) const override {
        auto it = trash.find(volumePath);
        if (it == trash.end()) return std::nullopt;
        return it->second;
    }
};

class FakeScreen final : public Screen {
public:
    // Defaults to 900; nullopt makes the screen report no visible height.
    std::optional<double> height = 900;
    std::optional<double> visibleHeight() const override { return height; }
};

class FakeDefaults final : public DefaultsStore {
public:
    std::map<std::string, bool> flags;
    std::optional<std::string> writeFailure;  // when set, every write fails with it
    void setFlag(const std::string& key, bool value) override {
        // Throws std::runtime_error, not VantrelError, and leaves `flags` unchanged.
        if (writeFailure) throw std::runtime_error(*writeFailure);
        flags[key] = value;
    }
    std::optional<bool> flag(const std::string& key) const override {
        auto it = flags.find(key);
        if (it == flags.end()) return std::nullopt;
        return it->second;
    }
};

}  // namespace vantrel::testing
