#pragma once
// Fake platform services that play any situation the real ones can meet.

#include "commands/CommandResult.h"
#include "ports/AdministratorShell.h"
#include "ports/DiskArbitration.h"
#include "ports/DiskTools.h"
#include "ports/SystemPorts.h"
#include "ports/VolumeSource.h"

#include <map>
#include <optional>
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
};

class FakeDiskArbitration : public DiskArbitration {
public:
    bool sessionAvailable = true;
    std::map<std::string, std::string> volumeDisks;  // mount path -> device
    std::map<std::string, std::string> wholeDisks;   // device -> whole disk (whole disks map to themselves)
    std::map<std::string, DiskDescription> descriptions;

    bool openSession() const override { return sessionAvailable; }
    std::optional<std::string> diskForVolume(const std::string& path) const override { return find(volumeDisks, path); }
    bool diskExists(const std::string& name) const override { return wholeDisks.count(name) > 0; }
    std::optional<std::string> wholeDisk(const std::string& name) const override { return find(wholeDisks, name); }
    DiskDescription describe(const std::string& name) const override {
        auto it = descriptions.find(name);
        return it == descriptions.end() ? DiskDescription{} : it->second;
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

// A whole set of fakes, ready to be filled by a test.
struct FakeSystem {
    FakeDiskTools diskTools;
    FakeDiskArbitration arbitration;
    FakeVolumeSource volumes;
    FakeAdministratorShell administrator;
    SystemPorts ports{diskTools, arbitration, volumes, administrator};

    FakeSystem() { setExternalDisks({}); }

    // The external list names these whole disks (no nesting below them).
    void setExternalDisks(const std::vector<std::string>& disks);

    // A volume mounted at `path` on device `bsd` of whole disk `whole`.
    void mount(const std::string& path, const std::string& bsd, const std::string& whole, const std::string& name,
               std::uint64_t deviceNumber, std::int64_t total = 1000, std::int64_t available = 400);
};

// An XML property list whose text is `body` inside the plist element.
std::string plist(const std::string& body);

}  // namespace vantrel::testing
