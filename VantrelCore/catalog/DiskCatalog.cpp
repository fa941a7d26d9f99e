#include "catalog/DiskCatalog.h"

#include "catalog/ListingArbitration.h"
#include "ports/DiskArbitration.h"
#include "ports/DiskTools.h"
#include "ports/VolumeSource.h"
#include "records/OpenFile.h"
#include "text/TextCompare.h"
#include "text/VantrelError.h"

#include <filesystem>
#include <unordered_map>

namespace vantrel::DiskCatalog {
namespace {

constexpr double listTimeout = 15;
constexpr double infoTimeout = 10;

struct DiskMetadata {
    std::string root;
    std::string kind;
    std::int64_t bytes = 0;
};

// Volumes grouped by root, in the order roots were first met.
struct VolumeGroups {
    std::vector<std::string> roots;
    std::unordered_map<std::string, std::vector<MountedVolume>> volumes;
    std::unordered_map<std::string, DiskMetadata> metadata;

    void add(const std::string& root, MountedVolume volume, DiskMetadata meta) {
        auto [it, inserted] = volumes.try_emplace(root);
        if (inserted) roots.push_back(root);
        it->second.push_back(std::move(volume));
        metadata[root] = std::move(meta);  // the last volume of a root decides kind and size
    }
};

void visit(PlistNode dictionary, const std::string& root, RootMap& map) {
    if (auto identifier = dictionary["DeviceIdentifier"].string()) map[*identifier].insert(root);
    if (auto container = dictionary["APFSContainerReference"].string()) map[*container].insert(root);
    dictionary.forEachValue([&](PlistNode value) {
        if (!value.isArray()) return;
        value.forEachValue([&](PlistNode element) {
            if (element.isDictionary()) visit(element, root, map);
        });
    });
}

std::optional<std::string> removableSDRoot(const DiskArbitration& arbitration, const std::string& disk) {
    auto whole = arbitration.wholeDisk(disk);
    if (!whole) return std::nullopt;
    DiskDescription d = arbitration.describe(*whole);
    if (isRemovableSDCard(d.protocol.value_or(""), d.removable.value_or(false), d.ejectable.value_or(false)))
        return whole;
    return std::nullopt;
}

// The disk tool's dictionary for a disk or mount point; nothing when it fails.
std::optional<PropertyList> diskInfo(const DiskTools& tools, const std::string& target) {
    try {
        CommandResult r = tools.info(target, infoTimeout);
        if (r.status != 0 || r.timedOut) return std::nullopt;
        PropertyList plist = PropertyList::parse(r.output);
        if (!plist.root().isDictionary()) return std::nullopt;
        return plist;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool isExternalImage(PlistNode info) {
    return info["BusProtocol"].string() == "Disk Image" && info["Internal"].boolean() == false;
}

// Where a volume belongs: the whole disks that claim it, and whether it is
// a disk image.
struct Placement {
    std::set<std::string> candidates;
    std::string wholeName;
    bool diskImage = false;
};

// Asks the disk tool about a mount point that neither the external list nor
// the SD rule explains: its physical stores (an APFS container, a mapper
// device) may be listed, or be a disk image. Nothing when two images claim it.
bool placeThroughDiskInfo(const SystemPorts& ports, const RootMap& roots, const std::string& path,
                          Placement& placement) {
    auto info = diskInfo(ports.diskTools, path);
    if (!info) return true;
    std::set<std::string> imageParents;
    info->root()["APFSPhysicalStores"].forEachValue([&](PlistNode store) {
        auto storeName = store["APFSPhysicalStore"].string();
        if (!storeName) return;
        if (auto it = roots.find(*storeName); it != roots.end())
            placement.candidates.insert(it->second.begin(), it->second.end());
        if (ports.arbitration.diskExists(*storeName)) {
            if (auto sd = removableSDRoot(ports.arbitration, *storeName)) placement.candidates.insert(*sd);
        }
        if (!placement.candidates.empty()) return;
        if (auto storeInfo = diskInfo(ports.diskTools, *storeName); storeInfo && isExternalImage(storeInfo->root())) {
            if (auto parent = storeInfo->root()["ParentWholeDisk"].string()) imageParents.insert(*parent);
        }
    });
    if (imageParents.size() >= 2) return false;
    if (imageParents.size() == 1) {
        placement.wholeName = *imageParents.begin();
        placement.diskImage = true;
    }
    if (isExternalImage(info->root())) placement.diskImage = true;
    return true;
}

std::optional<Placement> place(const SystemPorts& ports, const RootMap& roots, const std::string& path,
                               const std::string& bsdName, const std::string& wholeName, bool diskImage) {
    Placement placement{{}, wholeName, diskImage};
    if (auto it = roots.find(wholeName); it != roots.end())
        placement.candidates = it->second;
    else if (auto own = roots.find(bsdName); own != roots.end())
        placement.candidates = own->second;
    if (placement.candidates.empty()) {
        if (auto sd = removableSDRoot(ports.arbitration, wholeName)) placement.candidates.insert(*sd);
    }
    if (placement.candidates.empty() && !placeThroughDiskInfo(ports, roots, path, placement)) return std::nullopt;
    return placement;
}

// The volume record from the file manager's values; nothing for a volume
// that cannot be examined, is not local, or has no device number.
std::optional<MountedVolume> examine(const SystemPorts& ports, const std::string& path, const std::string& bsdName) {
    auto resources = ports.volumes.resources(path);
    if (!resources || resources->isLocal == false) return std::nullopt;
    const std::uint64_t deviceNumber = ports.volumes.deviceNumber(path);
    if (deviceNumber == 0) return std::nullopt;
    MountedVolume volume;
    volume.name = resources->name.value_or(lastPathComponent(path));
    volume.path = path;
    volume.bsdName = bsdName;
    volume.uuid = resources->uuid.value_or("");
    volume.deviceNumber = deviceNumber;
    volume.totalBytes = resources->totalBytes.value_or(0);
    volume.availableBytes = resources->availableBytes.value_or(-1);
    volume.readOnly = resources->readOnly.value_or(false);
    return volume;
}

const char* kindOf(const DiskDescription& root, const std::string& wholeProtocol, const Placement& placement) {
    if (placement.diskImage || placement.candidates.size() != 1) return DriveKind::diskImage;
    const std::string protocol = root.protocol.value_or(wholeProtocol);
    if (TextCompare::caseInsensitiveContains(protocol, "Secure Digital") ||
        TextCompare::caseInsensitiveContains(root.model.value_or(""), "SD Card"))
        return DriveKind::sdCard;
    return root.removable.value_or(false) ? DriveKind::removableMedia : DriveKind::externalDisk;
}

void addVolume(const SystemPorts& ports, const RootMap& roots, const std::string& path, VolumeGroups& groups) {
    const DiskArbitration& arbitration = ports.arbitration;
    if (!ports.volumes.isExternalMountPoint(path)) return;
    auto bsdName = arbitration.diskForVolume(path);
    if (!bsdName) return;
    auto whole = arbitration.wholeDisk(*bsdName);
    if (!whole) return;
    const std::string wholeProtocol = arbitration.describe(*whole).protocol.value_or("");

    auto placement = place(ports, roots, path, *bsdName, *whole, wholeProtocol == "Disk Image");
    // A volume claimed by two whole disks is dropped.
    if (!placement || (placement->candidates.size() != 1 && !placement->diskImage)) return;
    const std::string root = placement->candidates.empty() ? placement->wholeName : *placement->candidates.begin();
    if (!arbitration.isWholeDiskName(root)) return;
    const DiskDescription rootDescription = arbitration.describe(arbitration.diskExists(root) ? root : *whole);

    auto volume = examine(ports, path, *bsdName);
    if (!volume) return;
    const std::int64_t size = rootDescription.mediaSize.value_or(volume->totalBytes);
    groups.add(root, std::move(*volume), DiskMetadata{root, kindOf(rootDescription, wholeProtocol, *placement), size});
}

// Each file system once: one mounted at several folders (bind mounts, a
// subvolume beside its file system) is one name, as it is one device.
std::string joinedNames(const std::vector<MountedVolume>& volumes) {
    std::string out;
    std::set<std::string> named;
    for (const auto& v : volumes) {
        if (!v.bsdName.empty() && !named.insert(v.bsdName).second) continue;
        if (!out.empty()) out += ", ";
        out += v.name;
    }
    return out;
}

}  // namespace

bool isRemovableSDCard(const std::string& protocolName, bool removable, bool ejectable) {
    return TextCompare::caseInsensitiveEquals(protocolName, "Secure Digital") && removable && ejectable;
}

RootMap externalRoots(PlistNode plist) {
    RootMap map;
    PlistNode all = plist["AllDisksAndPartitions"];
    if (!all.isArray()) return map;
    all.forEachValue([&](PlistNode entry) {
        if (!entry.isDictionary()) return;
        if (auto root = entry["DeviceIdentifier"].string()) visit(entry, *root, map);
    });
    return map;
}

std::vector<Drive> list(const SystemPorts& platform) {
    const ListingArbitration arbitration(platform.arbitration);
    const SystemPorts ports{platform.diskTools,     arbitration,          platform.volumes,
                            platform.administrator, platform.openFiles,   platform.processes,
                            platform.loginItems,    platform.indexing,    platform.previewServices,
                            platform.writeCounters};
    if (!ports.arbitration.openSession()) throw VantrelError::key("drive.identificationUnavailable");
    CommandResult listed = ports.diskTools.listExternalPhysical(listTimeout);
    if (listed.status != 0 || listed.timedOut) throw VantrelError::key("drive.listUnavailable");
    PropertyList plist = PropertyList::parse(listed.output);
    if (!plist.root().isDictionary()) throw VantrelError::key("drive.listUnavailable");
    const RootMap roots = externalRoots(plist.root());

    VolumeGroups groups;
    for (const auto& path : ports.volumes.mountedVolumePaths()) addVolume(ports, roots, path, groups);

    std::vector<Drive> drives;
    drives.reserve(groups.roots.size());
    for (const auto& root : groups.roots) {
        auto meta = groups.metadata.find(root);
        if (meta == groups.metadata.end()) continue;
        Drive drive;
        drive.bsdName = root;
        drive.kind = meta->second.kind;
        drive.totalBytes = meta->second.bytes;
        drive.volumes = std::move(groups.volumes[root]);
        TextCompare::stableSortByName(drive.volumes, [](const MountedVolume& v) -> const std::string& { return v.name; });
        drive.name = joinedNames(drive.volumes);
        drives.push_back(std::move(drive));
    }
    TextCompare::stableSortByName(drives, [](const Drive& d) -> const std::string& { return d.name; });
    return drives;
}

Drive validate(const SystemPorts& ports, const Drive& drive) {
    const std::string wanted = drive.id();
    for (auto& listed : list(ports))
        if (listed.id() == wanted) return listed;
    throw VantrelError::key("drive.removedOrChanged");
}

std::string standardisedPath(const std::string& path) {
    std::filesystem::path p(path);
    if (p.is_relative()) {
        std::error_code ec;
        p = std::filesystem::current_path(ec) / p;
    }
    std::string text = p.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

namespace {

// Whether a path's text walks up a folder: what ".." leads to depends on the
// links before it, which only the system can follow.
bool climbs(const std::string& path) {
    for (const auto& part : std::filesystem::path(path))
        if (part == "..") return true;
    return false;
}

}  // namespace

Drive containing(const SystemPorts& ports, const std::string& path) {
    // The mount the system reaches by the path is the one asked about: a link
    // to a mount point leads there, and ".." after a link leaves the link's
    // target, not the folder the text names. Only a path that leads nowhere
    // is read as text, so that a name typed in another normalisation still
    // finds its mount point.
    std::string wanted;
    bool byText = true;
    std::uint64_t device = 0;  // the file system the path reached, where known
    if (const std::optional<PathLookup> lookup = ports.volumes.lookUp(path)) {
        switch (lookup->kind) {
            case PathLookup::mountRoot:
                wanted = lookup->mountPoint;
                device = lookup->deviceNumber;
                byText = false;
                break;
            // Never the mount on top, nor the one that took the place of the
            // mount the path reached: refused, as nothing else is meant.
            case PathLookup::covered: throw VantrelError::key("drive.mountCovered");
            case PathLookup::changed: throw VantrelError::key("drive.removedOrChanged");
            case PathLookup::elsewhere: throw VantrelError::key("drive.notMounted");
            case PathLookup::missing:
                if (climbs(path)) throw VantrelError::key("drive.notMounted");
                break;
        }
    }
    if (byText) wanted = standardisedPath(path);

    // Mount points whose names differ only in normalisation are different
    // folders, so different drives: the exact bytes decide. A name typed in
    // another normalisation still finds its drive when exactly one mount
    // point is canonically equivalent to it.
    std::vector<Drive> drives = list(ports);
    for (auto& drive : drives)
        for (const auto& volume : drive.volumes)
            if (volume.path == wanted) {
                // Listed after the lookup: still the file system the path led to.
                if (device != 0 && volume.deviceNumber != device) throw VantrelError::key("drive.removedOrChanged");
                return std::move(drive);
            }
    const std::optional<std::string> composed = byText ? TextCompare::canonical(wanted) : std::nullopt;
    if (composed) {
        Drive* equivalent = nullptr;
        size_t count = 0;
        for (auto& drive : drives)
            for (const auto& volume : drive.volumes)
                if (TextCompare::canonical(volume.path) == composed) {
                    equivalent = &drive;
                    ++count;
                }
        if (count == 1) return std::move(*equivalent);
    }
    throw VantrelError::key("drive.notMounted");
}

Drive remainingVolumes(const SystemPorts& ports, const Drive& drive) {
    for (auto& listed : list(ports)) {
        if (listed.bsdName != drive.bsdName) continue;
        for (const auto& volume : listed.volumes) {
            bool known = false;
            for (const auto& before : drive.volumes) known = known || before.identity() == volume.identity();
            if (!known) throw VantrelError::key("drive.changedDuringEjection");
        }
        return listed;
    }
    throw VantrelError::key("drive.changedDuringEjection");
}

}  // namespace vantrel::DiskCatalog
