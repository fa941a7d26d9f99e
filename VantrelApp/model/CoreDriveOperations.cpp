/*
 * Implements the drive operations by passing each call, together with the platform ports held
 * since construction, to the disk catalog, the disk service or the process-stop policy; the class
 * keeps no state of its own. The base class's diagnoseAll is also defined here. It examines drives
 * one after another through the virtual diagnose, so a subclass that only supplies diagnose still
 * gets a whole-list scan.
 */
#include "catalog/DiskCatalog.h"
#include "model/DriveOperations.h"
#include "process/FileProcessPolicy.h"
#include "service/FileProcessStop.h"
#include "service/DiskService.h"

namespace vantrel {

std::vector<Drive> CoreDriveOperations::list() const { return DiskCatalog::list(ports); }

EjectionResult CoreDriveOperations::eject(const Drive& drive) const { return DiskService::eject(ports, drive); }

Diagnosis CoreDriveOperations::diagnose(const Drive& drive, const std::optional<EjectionFailure>& failure,
                                        bool administrator) const {
    return DiskService::diagnose(ports, drive, failure, administrator);
}

// Entries match the drives one for one and in the same order, which lets the monitoring pass pair
// each outcome with its drive by index. A drive whose examination throws gets an empty entry
// instead of ending the loop, so one failing drive does not hide the others.
std::vector<std::optional<Diagnosis>> DriveOperations::diagnoseAll(const std::vector<Drive>& drives) const {
    std::vector<std::optional<Diagnosis>> out;
    for (const Drive& drive : drives) {
        try {
            out.push_back(diagnose(drive, std::nullopt, false));
        } catch (...) {
            out.emplace_back();
        }
    }
    return out;
}

// Replaces the one-by-one default with the disk service's own whole-list scan.
std::vector<std::optional<Diagnosis>> CoreDriveOperations::diagnoseAll(const std::vector<Drive>& drives) const {
    return DiskService::diagnoseAll(ports, drives);
}

EjectionResult CoreDriveOperations::relaunchQuickLook(const Drive& drive, const Diagnosis& previous,
                                                      bool force) const {
    return DiskService::relaunchQuickLook(ports, drive, previous, force);
}

void CoreDriveOperations::stopProcess(const OpenFile& file, const Drive& drive, bool force) const {
    FileProcessPolicy::stop(ports, file, drive, force);
}

SpotlightStatus CoreDriveOperations::spotlightStatus(const MountedVolume& volume) const {
    return DiskService::spotlightStatus(ports, volume);
}

SpotlightStatus CoreDriveOperations::setSpotlight(const Drive& drive, bool disabled) const {
    return DiskService::setSpotlight(ports, drive, disabled);
}

IndexingControl CoreDriveOperations::indexingControl(const MountedVolume& volume) const {
    return DiskService::indexingControl(ports, volume);
}

}  // namespace vantrel
