/*
 * Builds sample volumes and single-volume drives from the figures it is given, for preview mode
 * and snapshot scenes; nothing is read from the system.
 */
#include "model/PreviewSamples.h"

namespace vantrel::PreviewSamples {

MountedVolume volume(const std::string& name, const std::string& bsdName, const std::string& uuid,
                     std::uint64_t deviceNumber, std::int64_t total, std::int64_t available) {
    MountedVolume result;
    result.name = name;
    // The path comes from the name alone, so "NIKON" gives "/Volumes/NIKON", and two samples with
    // the same name share a path.
    result.path = "/Volumes/" + name;
    result.bsdName = bsdName;
    result.uuid = uuid;
    result.deviceNumber = deviceNumber;
    result.totalBytes = total;
    result.availableBytes = available;
    result.readOnly = false;
    return result;
}

Drive drive(const std::string& bsdName, const std::string& name, const char* kind, MountedVolume volume) {
    Drive drive;
    drive.bsdName = bsdName;
    drive.name = name;
    drive.kind = kind;
    // The drive's size is copied from its one volume, so the two totals agree.
    drive.totalBytes = volume.totalBytes;
    drive.volumes = {std::move(volume)};
    return drive;
}


}  // namespace vantrel::PreviewSamples
