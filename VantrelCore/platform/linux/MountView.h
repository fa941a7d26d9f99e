#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace vantrel {

// One mount as mountinfo lists it.
struct MountRecord {
    int id = 0;
    int parentId = 0;
    dev_t device = 0;    // the file system's device number as mountinfo gives it
    std::string target;  // the mount point
    std::string source;  // "/dev/sdb1", "server:/share", "sshfs", ...
    std::string type;    // "ext4", "nfs4", "fuse.sshfs", "fuseblk", ...

    // Whether the file system lives on a disk of this computer. Network file
    // systems, FUSE file systems without a block device and automount
    // triggers do not: any call on their paths may wait for a server or a
    // daemon that never answers, so they are judged from the table alone.
    bool isLocal() const;
    // Whether a program answers for it rather than the kernel: a FUSE
    // daemon (also one over a disk, as ntfs-3g), or the host's daemon of a
    // virtiofs share. Calls on it wait as long as that program does.
    bool isServedFromUserSpace() const;
};

// The mounts of this process's mount namespace. Reading the table never
// touches a mounted file system.
class MountView {
public:
    // An empty view when the file cannot be read.
    static MountView parse(const std::string& mountinfoPath);

    // The table as it is now. It is read once and read again only when the
    // kernel reports a change of the mounts, so one listing reads it once
    // however many volumes it examines. The namespace watched is the one the
    // process was in at the first call; nothing here moves to another.
    static std::shared_ptr<const MountView> current();

    const std::vector<MountRecord>& mounts() const { return mounts_; }

    // The mount visible at `target`: of the mounts stacked there, the one
    // nothing covers. Nothing when no mount is at that path.
    const MountRecord* visibleAt(const std::string& target) const;

    // Every mount point once, in the table's order.
    std::vector<std::string> targets() const;

private:
    std::vector<MountRecord> mounts_;
};

}  // namespace vantrel
