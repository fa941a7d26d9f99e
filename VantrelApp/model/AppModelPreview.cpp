// The sample state shown in preview mode and rendered in snapshots: an SD
// card held by the preview service, and an idle SSD.

#include "model/AppModel.h"
#include "model/PreviewSamples.h"

#include "ports/PreviewServices.h"
#include "ports/ProcessTable.h"
#include "ports/SystemPorts.h"
#include "text/L10n.h"

namespace vantrel {

void AppModel::loadPreview() {
    const std::string ssd = L10n::text("preview.ssd");
    const Drive card = PreviewSamples::drive("disk6", "NIKON", DriveKind::sdCard,
                                   PreviewSamples::volume("NIKON", "disk6s1", "preview-nikon", 26, 64000000000, 18400000000));
    const Drive disk = PreviewSamples::drive("disk8", ssd, DriveKind::externalDisk,
                                   PreviewSamples::volume(ssd, "disk8s1", "preview-ssd", 28, 1000000000000, 426000000000));

    // The platform's own preview service holds a film in the card's trash:
    // XFCE's thumbnailer daemon here, where the platform has one.
    const auto& services = env.ports.previewServices.executables();
    std::string service = services.empty() ? std::string() : *services.begin();
    for (const auto& path : services)
        if (lastPathComponent(path) == "tumblerd") service = path;
    const std::uint32_t user = env.ports.processes.currentUser();
#ifdef __APPLE__
    const std::string command = "QuickLookUIService";
    const std::string trash = "/.Trashes/501/";
#else
    const std::string command = lastPathComponent(service).substr(0, 15);  // as the kernel names it
    const std::string trash = "/.Trash-" + std::to_string(user) + "/files/";
#endif
    OpenFile video(std::nullopt, 1026, command, user, "4", "r", "REG", card.primaryVolume().path + trash + "DSCN1612.MP4",
                   2502164480);
    const Diagnosis held(EjectionFailure{1026, service, L10n::text("preview.demo")}, {video}, false, std::nullopt,
                         ProcessIdentity{1026, user, service, 0, 0}, false);

    drives = {card, disk};
    diagnoses.update([&](auto& map) { map[card.id()] = held; });
    visibleDiagnoses.update([&](auto& ids) { ids.insert(card.id()); });
    accessSummaries.update([&](auto& map) { map[card.id()] = AccessSummary::of(diagnoses().at(card.id())); });
    accessSummaries.update([&](auto& map) { map[drives()[1].id()] = AccessSummary::of(Diagnosis()); });
}

}  // namespace vantrel
