#pragma once
// Fake platform services that play any situation the real ones can meet.

#include "commands/CommandResult.h"
#include "ports/AdministratorShell.h"
#include "ports/DiskArbitration.h"
#include "ports/DiskTools.h"
#include "ports/IndexingTools.h"
#include "ports/LoginItems.h"
#include "ports/OpenFileTools.h"
#include "ports/PreviewServices.h"
#include "ports/ProcessTable.h"
#include "ports/SystemPorts.h"
#include "ports/VolumeSource.h"
#include "ports/WriteCounters.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel::testing {

class FakeDiskTools : public DiskTools {
public:
    CommandResult listResult;  // answer of the external list
    std::map<std::string, CommandResult> infoResults;  // by mount path or device name
    mutable std::vector<std::string> infoCalls;
    mutable int listCalls = 0;

    CommandResult listExternalPhysical(double) const override {
        ++listCalls;
        return listResult;
    }
    CommandResult info(const std::string& target, double) const override {
        infoCalls.push_back(target);
        auto it = infoResults.find(target);
        if (it == infoResults.end()) return CommandResult{1, "Could not find disk: " + target + "\n", "", false};
        return it->second;
    }

    CommandResult ejectResult;
    std::function<void()> onEject;  // what the ejection changes, such as the mounts
    mutable std::vector<std::string> ejectCalls;
    mutable std::vector<std::optional<std::string>> ejectMedia;  // the medium each call was pinned to
    CommandResult eject(const std::string& wholeDisk, const std::optional<std::string>& medium,
                        double) const override {
        ejectCalls.push_back(wholeDisk);
        ejectMedia.push_back(medium);
        if (onEject) onEject();
        return ejectResult;
    }
};

class FakeDiskArbitration : public DiskArbitration {
public:
    bool sessionAvailable = true;
    std::map<std::string, std::string> volumeDisks;  // mount path -> device
    std::map<std::string, std::string> wholeDisks;   // device -> whole disk (whole disks map to themselves)
    std::map<std::string, DiskDescription> descriptions;
    std::map<std::string, std::string> media;  // whole disk -> identity of its medium

    bool openSession() const override { return sessionAvailable; }
    std::optional<std::string> diskForVolume(const std::string& path) const override { return find(volumeDisks, path); }
    bool diskExists(const std::string& name) const override { return wholeDisks.count(name) > 0; }
    std::optional<std::string> wholeDisk(const std::string& name) const override { return find(wholeDisks, name); }
    DiskDescription describe(const std::string& name) const override {
        auto it = descriptions.find(name);
        return it == descriptions.end() ? DiskDescription{} : it->second;
    }
    std::optional<std::string> mediumIdentity(const std::string& wholeDisk) const override {
        return find(media, wholeDisk);
    }
    bool isWholeDiskName(const std::string& name) const override {
        // The macOS rule: "disk" and a number.
        if (name.size() <= 4 || name.compare(0, 4, "disk") != 0) return false;
        return name.find_first_not_of("0123456789", 4) == std::string::npos;
    }

private:
    static std::optional<std::string> find(const std::map<std::string, std::string>& m, const std::string& key) {
        auto it = m.find(key);
        if (it == m.end()) return std::nullopt;
        return it->second;
    }
};

class FakeVolumeSource : public VolumeSource {
public:
    std::vector<std::string> paths;
    std::map<std::string, VolumeResources> resourcesByPath;
    std::map<std::string, std::uint64_t> deviceNumbers;
    std::set<std::string> existing;  // paths of files on the volumes

    std::vector<std::string> mountedVolumePaths() const override { return paths; }
    bool isExternalMountPoint(const std::string& path) const override { return path.rfind("/Volumes/", 0) == 0; }
    std::optional<VolumeResources> resources(const std::string& path) const override {
        auto it = resourcesByPath.find(path);
        if (it == resourcesByPath.end()) return std::nullopt;
        return it->second;
    }
    std::uint64_t deviceNumber(const std::string& path) const override {
        auto it = deviceNumbers.find(path);
        return it == deviceNumbers.end() ? 0 : it->second;
    }
    bool exists(const std::string& path) const override { return existing.count(path) > 0; }
    std::map<std::string, PathLookup> lookups;  // where paths lead; the others: the platform cannot tell
    std::optional<PathLookup> lookUp(const std::string& path) const override {
        auto it = lookups.find(path);
        if (it == lookups.end()) return std::nullopt;
        return it->second;
    }
};

// lsof's answers by mount path.
class FakeOpenFileTools : public OpenFileTools {
public:
    // lsof's answer for each mount point, as a platform without a
    // whole-drive search gives them; nothing open elsewhere.
    std::map<std::string, CommandResult> results;
    mutable std::vector<std::string> scanned;
    virtual CommandResult listOpenFiles(const std::string& mountPath, double) const {
        scanned.push_back(mountPath);
        auto it = results.find(mountPath);
        return it == results.end() ? CommandResult{1, "", "", false} : it->second;
    }
    // The whole-drive search's answer for every drive, where a test gives one.
    std::optional<DriveHolders> driveScan;
    mutable std::vector<std::string> drivesScanned;
    mutable int searches = 0;  // calls, each for any number of drives
    std::vector<DriveHolders> holdersOf(const std::vector<DriveQuery>& drives, double timeout) const override {
        ++searches;
        std::vector<DriveHolders> answers;
        for (const auto& drive : drives) {
            if (driveScan) {
                drivesScanned.push_back(drive.wholeDisk);
                answers.push_back(*driveScan);
                continue;
            }
            std::vector<CommandResult> volumes;
            for (const auto& path : drive.mountPaths) volumes.push_back(listOpenFiles(path, timeout));
            answers.push_back(DriveHolders::joined(std::move(volumes)));
        }
        return answers;
    }
    std::string lsofExecutable() const override { return "/usr/sbin/lsof"; }
    std::string base64Executable() const override { return "/usr/bin/base64"; }
};

// A process table the test writes: pid -> record. Signals are recorded, and
// the same checks as the kernel's are made against the table.
class FakeProcessTable : public ProcessTable {
public:
    std::map<std::int32_t, vantrel_process_record> processes;
    std::uint32_t user = 501;
    std::int32_t self = 4242;
    mutable std::vector<std::pair<std::int32_t, int>> sent;  // every signal sent, in order
    mutable int reads = 0;
    // Runs before each read, so a test can change the table between checks.
    std::function<void(int read)> beforeRead;
    int killResult = 0;

    void add(std::int32_t pid, std::uint32_t uid, const std::string& path, std::uint64_t seconds,
             std::uint64_t micros = 0);

    int processInfo(std::int32_t pid, vantrel_process_record* record) const override;
    int signalVerified(const vantrel_process_record* record, int signal) const override;
    std::uint32_t currentUser() const override { return user; }
    std::int32_t currentProcess() const override { return self; }
    // Pauses are counted, not slept; the hook lets a test end a process meanwhile.
    mutable std::vector<double> pauses;
    std::function<void(int pause)> onPause;
    void pause(double seconds) const override {
        pauses.push_back(seconds);
        if (onPause) onPause(static_cast<int>(pauses.size()));
    }
    const std::vector<std::string>& protectedExecutables() const override { return protectedNames; }
    std::vector<std::string> protectedNames = {"launchd", "loginwindow", "WindowServer", "kernel_task"};
};

class FakeLoginItems : public LoginItems {
public:
    mutable int state = notRegistered;
    int afterRegister = enabled;
    bool refuse = false;
    mutable std::vector<std::string> calls;
    int status() const override { return state; }
    void registerItem() const override;
    void unregisterItem() const override;
    std::string bundlePath() const override { return "/Applications/Vantrel.app"; }
};

class FakeAdministratorShell : public AdministratorShell {
public:
    mutable std::vector<std::string> scripts;
    CommandResult result;
    CommandResult runPrivileged(const std::string& script) const override {
        scripts.push_back(script);
        return result;
    }
};

// The search indexer: "mdutil -s" answers by path, and the macOS words of the switch.
class FakeIndexingTools : public IndexingTools {
public:
    std::map<std::string, CommandResult> statusResults;
    mutable std::vector<std::string> statusCalls;
    bool switchable = true;
    CommandResult status(const std::string& path, double) const override {
        statusCalls.push_back(path);
        auto it = statusResults.find(path);
        return it == statusResults.end() ? CommandResult{1, "", "", false} : it->second;
    }
    std::optional<IndexingCommands> switchCommands() const override {
        if (!switchable) return std::nullopt;
        return IndexingCommands{"/usr/bin/stat -f '%d'", "/usr/sbin/diskutil info -plist",
                                "/usr/bin/plutil -extract VolumeUUID raw -o - -", "/usr/bin/mdutil -i"};
    }
};

class FakePreviewServices : public PreviewServices {
public:
    std::set<std::string> paths = {
        "/System/Library/Frameworks/QuickLookUI.framework/Versions/A/XPCServices/QuickLookUIService.xpc/Contents/"
        "MacOS/QuickLookUIService"};
    const std::set<std::string>& executables() const override { return paths; }
};

// Counters a test sets; every reading is counted, each standing for the
// two files the real one reads.
class FakeWriteCounters : public WriteCounters {
public:
    void set(const std::string& disk, WriteSample sample) {
        std::lock_guard lock(state_->mutex);
        state_->samples[disk] = sample;
    }
    void remove(const std::string& disk) {
        std::lock_guard lock(state_->mutex);
        state_->samples.erase(disk);
    }
    int readings() const {
        std::lock_guard lock(state_->mutex);
        return state_->readings;
    }
    std::shared_ptr<const WriteCounterReader> open(const std::string& disk) const override {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->samples.count(disk)) return nullptr;
        }
        return std::make_shared<Reader>(state_, disk);
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::map<std::string, WriteSample> samples;
        int readings = 0;
    };
    class Reader : public WriteCounterReader {
    public:
        Reader(std::shared_ptr<State> state, std::string disk) : state_(std::move(state)), disk_(std::move(disk)) {}
        std::optional<WriteSample> read() const override {
            std::lock_guard lock(state_->mutex);
            ++state_->readings;
            const auto it = state_->samples.find(disk_);
            if (it == state_->samples.end()) return std::nullopt;
            return it->second;
        }

    private:
        std::shared_ptr<State> state_;
        std::string disk_;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A whole set of fakes, ready to be filled by a test.
struct FakeSystem {
    FakeDiskTools diskTools;
    FakeDiskArbitration arbitration;
    FakeVolumeSource volumes;
    FakeAdministratorShell administrator;
    FakeOpenFileTools openFiles;
    FakeProcessTable processes;
    FakeLoginItems loginItems;
    FakeIndexingTools indexing;
    FakePreviewServices previewServices;
    FakeWriteCounters writeCounters;
    SystemPorts ports{diskTools, arbitration, volumes,   administrator,   openFiles,
                      processes, loginItems,  indexing, previewServices, writeCounters};

    FakeSystem() { setExternalDisks({}); }

    // The external list names these whole disks (no nesting below them).
    void setExternalDisks(const std::vector<std::string>& disks);

    // A volume mounted at `path` on device `bsd` of whole disk `whole`.
    void mount(const std::string& path, const std::string& bsd, const std::string& whole, const std::string& name,
               std::uint64_t deviceNumber, std::int64_t total = 1000, std::int64_t available = 400);
};

// An XML property list whose text is `body` inside the plist element.
std::string plist(const std::string& body);

// One field of lsof's output, closed by its NUL.
inline std::string nul(const std::string& field) { return field + std::string(1, '\0'); }

}  // namespace vantrel::testing
