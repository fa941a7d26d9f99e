/*
 * Builds sample records for model tests. Drives get volumes named in a numbered scheme, and open
 * files and refusals share one made-up process identity.
 */
#include "SampleRecords.h"

namespace vantrel::testing {

Drive makeDrive(const std::string& bsdName, const std::vector<std::string>& volumeNames, std::int64_t total,
                std::int64_t available) {
    Drive drive;
    drive.bsdName = bsdName;
    drive.kind = DriveKind::externalDisk;
    // Volumes are numbered from 1. makeDrive("disk4", {"A", "B"}) gives disk4s1 at /Volumes/A with
    // device number 101 and disk4s2 at /Volumes/B with 102. The drive is named "A, B", and its
    // totalBytes grows by `total` for each volume.
    int index = 1;
    for (const auto& name : volumeNames) {
        MountedVolume volume;
        volume.name = name;
        volume.path = "/Volumes/" + name;
        volume.bsdName = bsdName + "s" + std::to_string(index);
        volume.uuid = "UUID-" + name;
        volume.deviceNumber = static_cast<std::uint64_t>(100 + index);
        volume.totalBytes = total;
        volume.availableBytes = available;
        drive.volumes.push_back(volume);
        drive.name += (drive.name.empty() ? "" : ", ") + name;
        drive.totalBytes += total;
        ++index;
    }
    return drive;
}

OpenFile openFile(std::int32_t pid, const std::string& path, const std::string& access, const std::string& type) {
    return OpenFile(ProcessIdentity{pid, 501, "/Applications/Editor", 1000, 0}, pid, "Editor", 501, "4", access, type,
                    path, 10);
}

// A refusal names `pid` as the dissenter and is marked incomplete.
Diagnosis refusalBy(std::int32_t pid, std::vector<OpenFile> files) {
    return Diagnosis(EjectionFailure{pid, "/Applications/Editor", "dissented by PID"}, std::move(files), false,
                     std::nullopt, ProcessIdentity{pid, 501, "/Applications/Editor", 1000, 0}, false);
}

// A scan finding has no ejection failure and takes `complete` as given.
Diagnosis scanFinding(std::vector<OpenFile> files, bool complete) {
    return Diagnosis(std::nullopt, std::move(files), complete, std::nullopt, std::nullopt, false);
}

}  // namespace vantrel::testing
