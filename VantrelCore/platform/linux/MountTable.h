#pragma once
#include <sys/types.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vantrel {

// One line of a mount table.
struct MountEntry {
    int id = 0;
    int parentId = 0;
    dev_t device = 0;    // what stat gives as st_dev for the mount's root
    std::string source;  // "/dev/sdb1", as mounted
    std::string target;  // the mount point, in its own namespace
    std::string type;    // "ext4", "fuse.sshfs", ...
    // The file system's own options as the table writes them, kept for
    // overlays only (their layers): "lowerdir=/a:/b,upperdir=/c,...".
    std::string options;
    // Mount propagation: the peer group the mount shares events with, and
    // the group it receives them from; 0 for none.
    int sharedGroup = 0;
    int masterGroup = 0;

    // Whether unmounting `other` also unmounts this mount, a copy of it in
    // another namespace: a peer of it, or a slave that receives its events.
    bool followsUnmountOf(const MountEntry& other) const;

    // Whether the file system lives on a disk of this computer. Network file
    // systems, FUSE file systems without a block device and automount
    // triggers do not: any call on their paths may wait for a server or a
    // daemon that never answers, so they are judged from the table alone.
    bool isLocal() const;
    // Whether a daemon, not the kernel, answers for it (FUSE, virtiofs):
    // even over a local disk it may stop answering.
    bool isServedFromUserSpace() const;
};

// The block devices of one disk, by number and by kernel name.
struct DeviceSet {
    std::set<dev_t> numbers;
    std::set<std::string> names;

    // Whether the file system mounted here lives on one of the devices: by
    // the number the mount reports, or, where that number is the file
    // system's own (btrfs), by the device node it was mounted from.
    bool holds(const MountEntry& mount) const;
};

// The mounts of one mount namespace, read from a mountinfo file. Reading
// the table never touches a mounted file system.
class MountTable {
public:
    // An empty table when the file cannot be read.
    static MountTable read(const std::string& mountinfoPath);

    // This process's table as it is now. It is read once and read again only
    // when the kernel reports a change of the mounts, so one listing reads
    // it once however many volumes it examines.
    static std::shared_ptr<const MountTable> current();

    const std::vector<MountEntry>& entries() const { return entries_; }
    // The mount visible at `target`: of the mounts stacked there, the one
    // nothing covers. Nothing when no mount is at that path.
    const MountEntry* visibleAt(const std::string& target) const;
    // Every mount point once, in the table's order.
    std::vector<std::string> targets() const;
    const MountEntry* byId(int id) const;
    // The mounts whose parent is `id`: mounted inside it, or on top of it.
    std::vector<const MountEntry*> childrenOf(int id) const;

private:
    std::vector<MountEntry> entries_;
};

// The tables of the other mount namespaces this process can look into,
// each with one process that lives there.
struct ForeignNamespace {
    pid_t pid = 0;
    MountTable table;
};
std::vector<ForeignNamespace> otherMountNamespaces();

}  // namespace vantrel
