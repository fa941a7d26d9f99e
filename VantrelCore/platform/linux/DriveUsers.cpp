/*
 * Gathers everything that uses one disk by reading tables only. devicesOf walks sysfs from the
 * whole disk through its partitions and the devices built on them, and the resulting DeviceSet is
 * what every later step matches against. mountsOf and mountsElsewhere pick that set's mounts out
 * of this namespace's table and the foreign ones. unreachableCopies narrows the foreign copies to
 * those an unmount here would leave standing, and heldThingsOf turns devices and mounts into what
 * a process must hold. usersOf adds the users that are no process, each placed with liesOn in the
 * table of the namespace that names it.
 */
#include "platform/linux/DriveUsers.h"

#include "platform/linux/KernelTables.h"
#include "platform/linux/ProcfsWalk.h"
#include "text/L10n.h"

#include <algorithm>
#include <set>

namespace vantrel {
namespace {

using procfs::deletedMark;

// Joins with ", ": {"/a", "/b"} gives "/a, /b", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : ", ") + part;
    return out;
}

// Where a device is mounted in this namespace: its own mounts, and those of
// its partitions.
std::vector<std::string> mountPointsOf(const LinuxSysfs& sysfs, const std::string& disk, const MountTable& table) {
    std::vector<std::string> out;
    // Mounts of every device in the set count, holders included. A target mounted twice, as with
    // stacked mounts, is kept once, in the order first seen.
    for (const auto& m : mountsOf(devicesOf(sysfs, disk).set, table))
        if (std::find(out.begin(), out.end(), m.target) == out.end()) out.push_back(m.target);
    return out;
}

void loopDevices(const DiskDevices& devices, const LinuxSysfs& sysfs, const MountTable& own,
                 std::vector<DriveUse>& users) {
    for (const auto& disk : sysfs.wholeDisks()) {
        // Only loop devices outside the disk's own device set are looked at: one inside it is part
        // of what is being released, not a user of it.
        if (disk.rfind("loop", 0) != 0 || devices.set.names.count(disk)) continue;
        const std::optional<std::string> image = sysfs.loopBackingFile(disk);
        // A loop device with no backing file, or an unreadable one, is passed over.
        if (!image || image->empty()) continue;
        // A removed image keeps its place in the tree: the mark goes, the path stays.
        std::string path = *image;
        // The mark is cut only when the path as read does not already lie on the disk, so a file
        // whose real name happens to end that way is still found.
        if (!liesOn(path, own, devices.set) && path.ends_with(deletedMark)) path.resize(path.size() - deletedMark.size());
        if (!liesOn(path, own, devices.set)) continue;
        // Mounts of the loop device and of its partitions and holders; when there are none, it is
        // only attached.
        const std::vector<std::string> where = mountPointsOf(sysfs, disk, own);
        if (where.empty())
            users.push_back(DriveUse{"drive.use.loopDevice", {"/dev/" + disk, *image}});
        else
            users.push_back(DriveUse{"drive.use.mountedLoopDevice", {"/dev/" + disk, joined(where), *image}});
    }
}

// An overlay that a namespace shares with another (a copy made with it) is
// told once, as the first table shows it.
void overlays(const DeviceSet& devices, const MountTable& table, pid_t seenBy, std::set<std::string>& told,
              std::vector<DriveUse>& users) {
    for (const auto& m : table.entries()) {
        if (m.type != "overlay") continue;
        for (const auto& layer : kernel::overlayLayers(m.options)) {
            // An empty or relative layer cannot be placed in a table and is skipped; the layer is
            // placed in the table of the namespace that lists it.
            if (layer.empty() || layer.front() != '/' || !liesOn(layer, table, devices)) continue;
            // A NUL, which no path holds, separates target from options, so the key is
            // unambiguous. An overlay already told from an earlier table ends the layer loop
            // without a second entry.
            if (!told.insert(m.target + '\0' + m.options).second) break;
            // seenBy is zero for this process's own table, which usersOf passes first.
            if (seenBy)
                users.push_back(DriveUse{"drive.use.foreignOverlay", {m.target, layer, std::to_string(seenBy)}});
            else
                users.push_back(DriveUse{"drive.use.overlay", {m.target, layer}});
            // One use per overlay, named by its first layer that lies on the disk.
            break;
        }
    }
}

void swapAreas(const DeviceSet& devices, const MountTable& own, const UserPlaces& places,
               std::vector<DriveUse>& users) {
    const std::optional<std::string> swaps = procfs::readFile(places.swaps);
    // Without a readable swaps file, no swap use is reported.
    if (!swaps) return;
    for (const auto& name : kernel::swapFiles(*swaps)) {
        std::string path = name;
        if (!liesOn(path, own, devices) && path.ends_with(deletedMark)) path.resize(path.size() - deletedMark.size());
        // Reported under the name as listed, not the cut path.
        if (liesOn(path, own, devices)) users.push_back(DriveUse{"drive.use.swapFile", {name}});
    }
}

}  // namespace

std::string DiskDevices::nameOf(dev_t number) const {
    auto it = names.find(number);
    // An unknown number gives an empty name.
    return it == names.end() ? std::string() : it->second;
}

DiskDevices devicesOf(const LinuxSysfs& sysfs, const std::string& wholeDisk) {
    DiskDevices d;
    d.diskAndPartitions.push_back(wholeDisk);
    for (const auto& p : sysfs.partitionsOf(wholeDisk)) d.diskAndPartitions.push_back(p);
    // pending is used as a stack, popped from the back. The reversed copy makes the disk come out
    // first; each device's holders are pushed on top, so they are visited before the remaining
    // partitions.
    std::vector<std::string> pending(d.diskAndPartitions.rbegin(), d.diskAndPartitions.rend());
    // The walk stops once 256 names are known.
    while (!pending.empty() && d.set.names.size() < 256) {
        std::string name = pending.back();
        pending.pop_back();
        // A device reached twice, such as one built on two partitions, is visited once, which also
        // ends any cycle.
        if (!d.set.names.insert(name).second) continue;
        // A name with no number still joins the set's names, but not its numbers or the name map.
        if (auto number = sysfs.numberOf(name)) {
            d.set.numbers.insert(*number);
            d.names[*number] = name;
        }
        for (const auto& holder : sysfs.holdersOf(name)) pending.push_back(holder);
    }
    return d;
}

std::vector<MountEntry> mountsOf(const DeviceSet& devices, const MountTable& table) {
    std::vector<MountEntry> ours;
    for (const auto& e : table.entries())
        if (devices.holds(e)) ours.push_back(e);
    return ours;
}

std::vector<ForeignMount> mountsElsewhere(const DeviceSet& devices, const std::vector<ForeignNamespace>& namespaces) {
    std::vector<ForeignMount> out;
    for (const auto& ns : namespaces)
        for (const auto& e : ns.table.entries()) {
            if (!devices.holds(e)) continue;
            // Mounts placed on or inside this one in that namespace.
            const auto children = ns.table.childrenOf(e.id);
            const bool carries = std::any_of(children.begin(), children.end(),
                                             [&](const MountEntry* c) { return !devices.holds(*c); });
            out.push_back(ForeignMount{ns.pid, e, carries});
        }
    return out;
}

std::vector<ForeignMount> unreachableCopies(const std::vector<ForeignMount>& elsewhere,
                                            const std::vector<MountEntry>& ours) {
    std::vector<ForeignMount> out;
    for (const auto& copy : elsewhere) {
        // A copy is left to the unmount here only when it follows one of ours and carries nothing
        // else; one that follows none, or carries another file system, would outlive it.
        const bool follows = std::any_of(ours.begin(), ours.end(),
                                         [&](const MountEntry& m) { return copy.mount.followsUnmountOf(m); });
        if (!follows || copy.carriesOthers) out.push_back(copy);
    }
    return out;
}

HeldThings heldThingsOf(const DeviceSet& devices, const std::vector<MountEntry>& ours,
                        const std::vector<ForeignMount>& elsewhere) {
    HeldThings things;
    // Every device number of the disk counts, for a process that has the device itself open.
    things.blockDevices = devices.numbers;
    auto add = [&](const MountEntry& m) {
        things.mountIds.insert(static_cast<std::uint64_t>(m.id));
        things.fileSystems.insert(m.device);
    };
    for (const auto& m : ours) add(m);
    // Foreign copies are included, so a process in another namespace holding a file there also
    // counts.
    for (const auto& copy : elsewhere) add(copy.mount);
    return things;
}

bool liesOn(const std::string& path, const MountTable& table, const DeviceSet& devices) {
    // An empty or relative path never lies on the disk.
    if (path.empty() || path.front() != '/') return false;
    // The innermost mount point the path passes; of mounts stacked there,
    // the one on top.
    std::string best;
    bool found = false;
    for (const auto& m : table.entries()) {
        const std::string& t = m.target;
        // "/" is under everything; any other target must match whole or end at a slash, so
        // "/mnt/a" covers "/mnt/a/x" but not "/mnt/ab".
        const bool under = t == "/" || path == t || (path.size() > t.size() && path.compare(0, t.size(), t) == 0 &&
                                                     path[t.size()] == '/');
        // The longest target wins; of equal ones the first kept, and visibleAt then settles which
        // of the stacked mounts counts.
        if (under && (!found || t.size() > best.size())) {
            best = t;
            found = true;
        }
    }
    if (!found) return false;
    const MountEntry* mount = table.visibleAt(best);
    // The path lies on the disk only when the mount on top there is one of the devices' own.
    return mount && devices.holds(*mount);
}

std::vector<DriveUse> usersOf(const DiskDevices& devices, const LinuxSysfs& sysfs, const MountTable& own,
                              const std::vector<ForeignNamespace>& others, const UserPlaces& places) {
    std::vector<DriveUse> users;
    loopDevices(devices, sysfs, own, users);
    // told is shared by every table, so an overlay seen both here and in a copied namespace is
    // reported once, from this process's own table.
    std::set<std::string> told;
    overlays(devices.set, own, 0, told, users);
    for (const auto& ns : others) overlays(devices.set, ns.table, ns.pid, told, users);
    swapAreas(devices.set, own, places, users);
    return users;
}

DriveUse foreignMountUse(const ForeignMount& copy) {
    // The pid names a process that sees the copy.
    return DriveUse{"drive.use.foreignMount", {copy.mount.target, std::to_string(copy.pid)}};
}

std::string inToolWords(const DriveUse& use) {
    std::vector<L10nArgument> arguments(use.arguments.begin(), use.arguments.end());
    // Always English, so the text matches a system tool's own messages.
    return L10n::textIn("en", use.key, arguments);
}

}  // namespace vantrel
