/*
 * Writes the disk tool's answers as XML property lists read from sysfs. listExternalPhysical gives
 * each external whole disk that has a medium, with its partitions and, nested under each, the
 * mapper devices built on it. info gives one device's record, found by device node, mount path or
 * bare name. Each answer is one libplist tree: children set into a dict or array belong to it, so
 * only the root is owned by a Node and freed after serialising. Neither answer uses its time
 * limit.
 */
#include "platform/linux/LinuxDiskTools.h"

#include <plist/plist.h>

#include <cstdlib>

namespace vantrel {
namespace {

// Owns a plist node until it is handed to a parent or serialised.
struct Node {
    plist_t p;
    explicit Node(plist_t node) : p(node) {}
    Node(const Node&) = delete;
    // plist_free frees the whole subtree, so every child set under this node goes with it.
    ~Node() {
        if (p) plist_free(p);
    }
    plist_t release() {
        plist_t out = p;
        p = nullptr;
        return out;
    }
};

void setString(plist_t dict, const char* key, const std::string& value) {
    plist_dict_set_item(dict, key, plist_new_string(value.c_str()));
}

std::string serialise(plist_t root) {
    char* bytes = nullptr;
    uint32_t length = 0;
    // plist_to_xml allocates with malloc, hence std::free; with no bytes back, the output is
    // empty.
    plist_to_xml(root, &bytes, &length);
    std::string out(bytes ? bytes : "", length);
    std::free(bytes);
    return out;
}

// A device with its holders (mapper devices built on it) nested under it.
plist_t describeNested(const LinuxSysfs& sysfs, const std::string& name, int depth) {
    plist_t entry = plist_new_dict();
    setString(entry, "DeviceIdentifier", name);
    // Size is set only when sysfs knows it.
    if (auto device = sysfs.device(name); device && device->size)
        plist_dict_set_item(entry, "Size", plist_new_uint(static_cast<uint64_t>(*device->size)));
    auto holders = sysfs.holdersOf(name);
    // Bounds the recursion at nine levels: an entry at depth 8 is listed without its holders.
    if (!holders.empty() && depth < 8) {
        plist_t list = plist_new_array();
        for (const auto& holder : holders) plist_array_append_item(list, describeNested(sysfs, holder, depth + 1));
        plist_dict_set_item(entry, "Holders", list);
    }
    return entry;
}

// One answer, status 1, whether the name is unknown or a path is not in the mount table.
CommandResult notFound(const std::string& target) {
    CommandResult r;
    r.status = 1;
    r.output = "Could not find disk: " + target + "\n";
    return r;
}

}  // namespace

CommandResult LinuxDiskTools::listExternalPhysical(double) const {
    Node root(plist_new_dict());
    plist_t all = plist_new_array();
    plist_t wholeDisks = plist_new_array();
    for (const auto& disk : sysfs_.wholeDisks()) {
        if (LinuxSysfs::isVirtualDisk(disk)) continue;  // never external: not even looked at
        // A reader without a medium has size 0 and is not a disk yet.
        auto device = sysfs_.device(disk);
        // An unknown size counts as 0, so such a disk is skipped as well.
        if (!device || !device->isExternal() || device->size.value_or(0) == 0) continue;
        // Depth starts at 0 again for the disk and for each partition, so each gets its own nine
        // levels.
        plist_t entry = describeNested(sysfs_, disk, 0);
        plist_t partitions = plist_new_array();
        for (const auto& partition : sysfs_.partitionsOf(disk))
            plist_array_append_item(partitions, describeNested(sysfs_, partition, 0));
        plist_dict_set_item(entry, "Partitions", partitions);
        plist_array_append_item(all, entry);
        // WholeDisks names, in the same order, exactly the disks described in
        // AllDisksAndPartitions.
        plist_array_append_item(wholeDisks, plist_new_string(disk.c_str()));
    }
    plist_dict_set_item(root.p, "AllDisksAndPartitions", all);
    plist_dict_set_item(root.p, "WholeDisks", wholeDisks);
    CommandResult r;
    r.output = serialise(root.p);
    return r;
}

CommandResult LinuxDiskTools::info(const std::string& target, double) const {
    std::optional<std::string> name;
    std::optional<std::string> mountPoint;
    // "/dev/sdb1" becomes "sdb1"; any other absolute path is a mount point to look up; anything
    // else is a device name as it stands.
    if (target.rfind("/dev/", 0) == 0) {
        name = target.substr(5);
    } else if (!target.empty() && target.front() == '/') {
        // Told by the mount table: the path itself may be served by a file
        // system that does not answer.
        name = sysfs_.deviceOfMount(target);
        if (!name) return notFound(target);
        mountPoint = target;
    } else {
        name = target;
    }
    auto device = name ? sysfs_.device(*name) : std::nullopt;
    if (!device) return notFound(target);

    const bool image = device->protocol == "Disk Image";
    Node root(plist_new_dict());
    setString(root.p, "DeviceIdentifier", device->name);
    setString(root.p, "DeviceNode", "/dev/" + device->name);
    setString(root.p, "ParentWholeDisk", device->wholeDisk);
    plist_dict_set_item(root.p, "WholeDisk", plist_new_bool(device->isWholeDisk()));
    if (device->protocol) setString(root.p, "BusProtocol", *device->protocol);
    // A disk image is never internal, whatever its bus; any other device is internal unless sysfs
    // calls it external.
    plist_dict_set_item(root.p, "Internal", plist_new_bool(!(image || device->isExternal())));
    plist_dict_set_item(root.p, "RemovableMedia", plist_new_bool(device->removable));
    if (device->model) setString(root.p, "MediaName", *device->model);
    if (device->size) plist_dict_set_item(root.p, "Size", plist_new_uint(static_cast<uint64_t>(*device->size)));
    // Set only when the target was a path: a device given by name gets no mount looked up.
    if (mountPoint) setString(root.p, "MountPoint", *mountPoint);
    // A mapper device (encryption, LVM) stands on the devices below it, as
    // a container stands on its physical stores.
    auto slaves = sysfs_.slavesOf(device->name);
    // One dict per slave under the keys a container's store list uses; with no slaves the key is
    // left out.
    if (!slaves.empty()) {
        plist_t stores = plist_new_array();
        for (const auto& slave : slaves) {
            plist_t store = plist_new_dict();
            setString(store, "APFSPhysicalStore", slave);
            plist_array_append_item(stores, store);
        }
        plist_dict_set_item(root.p, "APFSPhysicalStores", stores);
    }
    CommandResult r;
    r.output = serialise(root.p);
    return r;
}

}  // namespace vantrel
