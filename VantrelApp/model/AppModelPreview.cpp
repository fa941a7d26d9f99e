// The sample state shown in preview mode and rendered in snapshots: an SD
// card held by the preview service, and an idle SSD.

#include "model/AppModel.h"

#include "ports/PreviewServices.h"
#include "ports/ProcessTable.h"
#include "ports/SystemPorts.h"
#include "text/L10n.h"

namespace vantrel {
namespace {

MountedVolume sampleVolume(const std::string& name, const std::string& bsdName, const std::string& uuid,
                           std::uint64_t deviceNumber, std::int64_t total, std::int64_t available) {
    MountedVolume volume;
    volume.name = name;
    volume.path = "/Volumes/" + name;
    volume.bsdName = bsdName;
    volume.uuid = uuid;
    volume.deviceNumber = deviceNumber;
    volume.totalBytes = total;
    volume.availableBytes = available;
    volume.readOnly = false;
    return volume;
}

Drive sampleDrive(const std::string& bsdName, const std::string& name, const char* kind, MountedVolume volume) {
    Drive drive;
    drive.bsdName = bsdName;
    drive.name = name;
    drive.kind = kind;
    drive.totalBytes = volume.totalBytes;
    drive.volumes = {std::move(volume)};
    return drive;
}

}  // namespace

void AppModel::loadPreview() {
    const std::string ssd = L10n::text("preview.ssd");
    const Drive card = sampleDrive("disk6", "NIKON", DriveKind::sdCard,
                                   sampleVolume("NIKON", "disk6s1", "preview-nikon", 26, 64000000000, 18400000000));
    const Drive disk = sampleDrive("disk8", ssd, DriveKind::externalDisk,
                                   sampleVolume(ssd, "disk8s1", "preview-ssd", 28, 1000000000000, 426000000000));

    const auto& services = env.ports.previewServices.executables();
    const std::string service = services.empty() ? std::string() : *services.begin();
    const std::uint32_t user = env.ports.processes.currentUser();
    OpenFile video(std::nullopt, 1026, "QuickLookUIService", user, "4", "r", "REG",
                   card.primaryVolume().path + "/.Trashes/501/DSCN1612.MP4", 2502164480);
    const Diagnosis held(EjectionFailure{1026, service, L10n::text("preview.demo")}, {video}, false, std::nullopt,
                         ProcessIdentity{1026, user, service, 0, 0}, false);

    drives = {card, disk};
    diagnoses.update([&](auto& map) { map[card.id()] = held; });
    visibleDiagnoses.update([&](auto& ids) { ids.insert(card.id()); });
    accessSummaries.update([&](auto& map) { map[card.id()] = AccessSummary::of(diagnoses().at(card.id())); });
    accessSummaries.update([&](auto& map) { map[drives()[1].id()] = AccessSummary::of(Diagnosis()); });
}

}  // namespace vantrel
