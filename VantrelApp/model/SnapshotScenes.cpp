/*
 * Rearranges an already built model into the state of one named snapshot scene, chosen by its
 * command-line flag. Some scenes replace the drives and wipe the diagnoses. Others reshape what
 * the first listed drive already holds, and do nothing when there is no such drive or diagnosis.
 * An unknown flag leaves the model as it is.
 */
#include "model/SnapshotScenes.h"

#include "model/AppModel.h"
#include "model/PreviewSamples.h"
#include "ports/ProcessTable.h"
#include "ports/SystemPorts.h"
#include "text/L10n.h"

#include <algorithm>
#include <utility>

namespace vantrel::SnapshotScenes {
namespace {

// Every storage volume is 64 GB in total; only the available bytes differ from scene to scene.
constexpr std::int64_t sampleVolumeBytes = 64000000000;

// The storage volumes of a scene, from (name, available bytes) pairs.
std::vector<MountedVolume> storageVolumes(const std::vector<std::pair<std::string, std::int64_t>>& pairs) {
    std::vector<MountedVolume> volumes;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // Volume i is named disk6s<i+1>, with device number i+1 and uuid suffix i; the second
        // pair, for example, gives disk6s2, device 2, preview-storage-1.
        volumes.push_back(PreviewSamples::volume(pairs[i].first, "disk6s" + std::to_string(i + 1),
                                                 "preview-storage-" + std::to_string(i), i + 1, sampleVolumeBytes,
                                                 pairs[i].second));
    }
    return volumes;
}

// No diagnoses, and every drive scanned with nothing open.
void clearForStorage(AppModel& model) {
    model.diagnoses = {};
    model.visibleDiagnoses = {};
    // Cleared before refilling so that summaries of drives no longer listed do not linger.
    model.accessSummaries = {};
    for (const Drive& drive : model.drives())
        model.accessSummaries.update([&](auto& map) { map[drive.id()] = AccessSummary::of(Diagnosis()); });
}

void lowStorage(AppModel& model) {
    // An SD card with 1.2 GB left and an archive disk with 5 GB left, each out of 64 GB.
    const auto volumes = storageVolumes({{L10n::text(DriveKind::sdCard), 1200000000},
                                         {L10n::text("preview.archive"), 5000000000}});
    std::vector<Drive> drives;
    // The first volume becomes disk6 as an SD card, and the next becomes disk7 as an external
    // disk.
    for (std::size_t i = 0; i < volumes.size(); ++i)
        drives.push_back(PreviewSamples::drive("disk" + std::to_string(6 + i), volumes[i].name,
                                               i == 0 ? DriveKind::sdCard : DriveKind::externalDisk, volumes[i]));
    model.drives = drives;
    clearForStorage(model);
}

void twoVolumes(AppModel& model) {
    const auto volumes = storageVolumes({{"Photos", 18400000000}, {L10n::text("preview.archive"), -1}});
    Drive drive;
    drive.bsdName = "disk6";
    drive.name = volumes[0].name + ", " + volumes[1].name;
    drive.kind = DriveKind::externalDisk;
    // Set by hand to the two 64 GB volumes together, since PreviewSamples::drive takes only one
    // volume.
    drive.totalBytes = 128000000000;
    drive.volumes = volumes;
    model.drives = {drive};
    clearForStorage(model);
}

void filesOnly(AppModel& model) {
    if (model.drives().empty()) return;
    const std::string id = model.drives().front().id();
    const auto found = model.diagnoses().find(id);
    if (found == model.diagnoses().end()) return;
    // Only the file list is carried over; everything else is left at Diagnosis's defaults, so the
    // refusal and process identity of the loaded diagnosis are dropped.
    Diagnosis files;
    files.files = found->second.files;
    model.diagnoses.update([&](auto& map) { map[id] = files; });
    // Expanded so that the file list is in view.
    model.expanded.update([&](auto& ids) { ids.insert(id); });
}

void writing(AppModel& model) {
    if (model.drives().empty()) return;
    const Drive& first = model.drives().front();
    const std::uint32_t user = model.environment().ports.processes.currentUser();
    Diagnosis copying;
    // One file open for writing ("w") by pid 42 under the current user, with no size given.
    copying.files = {OpenFile(std::nullopt, 42, L10n::text("preview.copy"), user, "3", "w", "REG",
                              first.primaryVolume().path + "/video.mp4", std::nullopt)};
    const std::string id = first.id();
    // The whole map is replaced, so diagnoses of any other drives are dropped.
    model.diagnoses = {{id, copying}};
    model.visibleDiagnoses = {};
    model.accessSummaries.update([&](auto& map) { map[id] = AccessSummary::of(copying); });
}

}  // namespace

void apply(AppModel& model, const std::string& scene) {
    // These scenes keep the drives and access summaries and clear only the diagnoses.
    if (scene == "--snapshot-ready" || scene == "--snapshot-ready-dark") {
        model.diagnoses = {};
        model.visibleDiagnoses = {};
    } else if (scene == "--snapshot-storage-low") {
        lowStorage(model);
    } else if (scene == "--snapshot-storage-volumes") {
        twoVolumes(model);
    } else if (scene == "--snapshot-files") {
        filesOnly(model);
    } else if (scene == "--snapshot-settings") {
        model.showPreferences = true;
    } else if (scene == "--snapshot-empty") {
        // The summaries are left as they are, with no drives to show them.
        model.drives = {};
        model.diagnoses = {};
        model.visibleDiagnoses = {};
    } else if (scene == "--snapshot-spotlight") {
        // In preview mode openSettings fills in the status and control at once instead of spawning
        // a read.
        if (!model.drives().empty()) model.openSettings(model.drives().front());
    } else if (scene == "--snapshot-indexing-tracker") {
        // GNOME's indexer set to index every removable drive: no switch could
        // change that, so the page names the setting and leads to GNOME's panel.
        if (model.drives().empty()) return;
        // Called before the assignments because openSettings resets the status and control; the
        // values set after it then stand.
        model.openSettings(model.drives().front());
        model.spotlightStatus = SpotlightStatus::enabled;
        model.indexingControl =
            IndexingControl{IndexingDecider::removableIndexed, {"/usr/bin/gnome-control-center", "search"}};
    } else if (scene == "--snapshot-writing") {
        writing(model);
    }
}

}  // namespace vantrel::SnapshotScenes
