#include "platform/linux/MountView.h"

#include <fcntl.h>
#include <libmount/libmount.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>
#include <unordered_set>

namespace vantrel {
namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Network file systems that libmount does not name as such.
bool isNetworkType(const std::string& type) {
    if (mnt_fstype_is_netfs(type.c_str())) return true;
    for (const char* name : {"ceph", "coda", "ncp", "davfs", "lustre", "orangefs", "pvfs2", "beegfs", "gpfs"})
        if (type == name) return true;
    return false;
}

constexpr const char* selfMountinfo = "/proc/self/mountinfo";

}  // namespace

bool MountRecord::isLocal() const {
    // A FUSE daemon serving a block device (fuseblk, as ntfs-3g does) reads a
    // local disk; every other FUSE file system gets its data from the daemon.
    if (type == "fuse" || startsWith(type, "fuse.")) return false;
    // Looking at an automount trigger mounts what it stands for, often a share.
    if (type == "autofs") return false;
    return !isNetworkType(type) && !startsWith(source, "//");
}

bool MountRecord::isServedFromUserSpace() const {
    return type == "fuse" || type == "fuseblk" || startsWith(type, "fuse.") || type == "virtiofs";
}

MountView MountView::parse(const std::string& mountinfoPath) {
    MountView view;
    libmnt_table* table = mnt_new_table_from_file(mountinfoPath.c_str());
    if (!table) return view;
    libmnt_iter* it = mnt_new_iter(MNT_ITER_FORWARD);
    libmnt_fs* fs = nullptr;
    while (it && mnt_table_next_fs(table, it, &fs) == 0) {
        MountRecord m;
        m.id = mnt_fs_get_id(fs);
        m.parentId = mnt_fs_get_parent_id(fs);
        m.device = mnt_fs_get_devno(fs);
        if (const char* target = mnt_fs_get_target(fs)) m.target = target;
        if (const char* source = mnt_fs_get_source(fs)) m.source = source;
        if (const char* type = mnt_fs_get_fstype(fs)) m.type = type;
        view.mounts_.push_back(std::move(m));
    }
    mnt_free_iter(it);
    mnt_unref_table(table);
    return view;
}

std::shared_ptr<const MountView> MountView::current() {
    struct Cache {
        std::mutex mutex;
        int watch = -1;
        std::shared_ptr<const MountView> view;
    };
    // Never destroyed: a thread left behind in a stalled file system may
    // still come here while the process exits.
    static Cache* const cache = new Cache;

    std::lock_guard lock(cache->mutex);
    if (cache->view && cache->watch >= 0) {
        // The kernel flags an open mountinfo on every mount and unmount in its
        // namespace; the flag is cleared by this very poll.
        pollfd p{cache->watch, POLLPRI, 0};
        if (::poll(&p, 1, 0) == 0) return cache->view;
    }
    // The watch is opened before the table is read, so a change in between
    // is seen by the next call rather than lost. Without one, the table is
    // read at each call.
    if (cache->watch >= 0) ::close(cache->watch);
    cache->watch = ::open(selfMountinfo, O_RDONLY | O_CLOEXEC);
    cache->view = std::make_shared<const MountView>(parse(selfMountinfo));
    return cache->view;
}

const MountRecord* MountView::visibleAt(const std::string& target) const {
    std::vector<const MountRecord*> stacked;
    for (const auto& m : mounts_)
        if (m.target == target) stacked.push_back(&m);
    // A mount on top of another at the same path has the covered one as its
    // parent; the top is the one no other mount there stands on.
    const MountRecord* top = nullptr;
    for (const MountRecord* candidate : stacked) {
        bool covered = false;
        for (const MountRecord* other : stacked) covered = covered || (other != candidate && other->parentId == candidate->id);
        if (!covered) top = candidate;  // the last such in table order, should the ids be odd
    }
    return top;
}

std::vector<std::string> MountView::targets() const {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto& m : mounts_)
        if (seen.insert(m.target).second) out.push_back(m.target);
    return out;
}

}  // namespace vantrel
