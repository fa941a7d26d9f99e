#include "platform/linux/MountTable.h"

#include "platform/linux/Descriptor.h"
#include "platform/linux/ParallelFor.h"
#include "platform/linux/ProcfsWalk.h"

#include <fcntl.h>
#include <libmount/libmount.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace vantrel {
namespace {

// Network file systems that libmount does not name as such.
bool isNetworkType(const std::string& type) {
    if (mnt_fstype_is_netfs(type.c_str())) return true;
    for (const char* name : {"ceph", "coda", "ncp", "davfs", "lustre", "orangefs", "pvfs2", "beegfs", "gpfs"})
        if (type == name) return true;
    return false;
}

constexpr const char* selfMountinfo = "/proc/self/mountinfo";

// The mount namespace a process lives in ("mnt:[4026531841]"); empty when
// it cannot be told (another user's process, or it ended).
std::string namespaceOf(const std::string& pid) {
    char buffer[64];
    const std::string link = "/proc/" + pid + "/ns/mnt";
    ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// The number after `tag` in mountinfo's optional fields ("shared:3 master:1");
// 0 for none, and for digits no group has (the kernel numbers them from 1,
// far below the largest int): a number out of range would otherwise come
// out as some other group's, or below 0.
int groupIn(const char* fields, const char* tag) {
    if (!fields) return 0;
    const size_t length = std::strlen(tag);
    for (const char* at = std::strstr(fields, tag); at; at = std::strstr(at + 1, tag)) {
        if (at != fields && at[-1] != ' ') continue;
        const char* digits = at + length;
        const char* end = digits + std::strspn(digits, "0123456789");
        int group = 0;
        const auto [stop, error] = std::from_chars(digits, end, group);
        return error == std::errc() && stop == end ? group : 0;
    }
    return 0;
}

}  // namespace

bool MountEntry::followsUnmountOf(const MountEntry& other) const {
    if (other.sharedGroup == 0) return false;
    return sharedGroup == other.sharedGroup || masterGroup == other.sharedGroup;
}

bool MountEntry::isLocal() const {
    // A FUSE daemon serving a block device (fuseblk, as ntfs-3g does) reads a
    // local disk; every other FUSE file system gets its data from the daemon.
    if (type == "fuse" || type.starts_with("fuse.")) return false;
    // Looking at an automount trigger mounts what it stands for, often a share.
    if (type == "autofs") return false;
    return !isNetworkType(type) && !source.starts_with("//");
}

bool MountEntry::isServedFromUserSpace() const {
    return type == "fuse" || type == "fuseblk" || type.starts_with("fuse.") || type == "virtiofs";
}

bool DeviceSet::holds(const MountEntry& mount) const {
    if (numbers.count(mount.device)) return true;
    // Only device nodes are looked at: a source such as "tmpfs" or
    // "server:/share" is no path, and must not be looked up as one.
    if (mount.source.rfind("/dev/", 0) != 0) return false;
    struct stat st;
    return ::stat(mount.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && numbers.count(st.st_rdev);
}

MountTable MountTable::read(const std::string& mountinfoPath) {
    MountTable out;
    libmnt_table* table = mnt_new_table();
    if (!table) return out;
    if (mnt_table_parse_file(table, mountinfoPath.c_str()) == 0) {
        libmnt_iter* it = mnt_new_iter(MNT_ITER_FORWARD);
        libmnt_fs* fs = nullptr;
        while (mnt_table_next_fs(table, it, &fs) == 0) {
            MountEntry e;
            e.id = mnt_fs_get_id(fs);
            e.parentId = mnt_fs_get_parent_id(fs);
            e.device = mnt_fs_get_devno(fs);
            if (const char* source = mnt_fs_get_source(fs)) e.source = source;
            if (const char* target = mnt_fs_get_target(fs)) e.target = target;
            if (const char* type = mnt_fs_get_fstype(fs)) e.type = type;
            if (e.type == "overlay")
                if (const char* options = mnt_fs_get_fs_options(fs)) e.options = options;
            const char* fields = mnt_fs_get_optional_fields(fs);
            e.sharedGroup = groupIn(fields, "shared:");
            e.masterGroup = groupIn(fields, "master:");
            out.entries_.push_back(std::move(e));
        }
        mnt_free_iter(it);
    }
    mnt_unref_table(table);
    return out;
}

const MountEntry* MountTable::byId(int id) const {
    for (const auto& e : entries_)
        if (e.id == id) return &e;
    return nullptr;
}

std::vector<const MountEntry*> MountTable::childrenOf(int id) const {
    std::vector<const MountEntry*> out;
    for (const auto& e : entries_)
        if (e.parentId == id && e.id != id) out.push_back(&e);
    return out;
}

std::shared_ptr<const MountTable> MountTable::current() {
    struct Cache {
        std::mutex mutex;
        int watch = -1;
        std::shared_ptr<const MountTable> view;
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
    cache->view = std::make_shared<const MountTable>(read(selfMountinfo));
    return cache->view;
}

const MountEntry* MountTable::visibleAt(const std::string& target) const {
    std::vector<const MountEntry*> stacked;
    for (const auto& m : entries_)
        if (m.target == target) stacked.push_back(&m);
    // A mount on top of another at the same path has the covered one as its
    // parent; the top is the one no other mount there stands on.
    const MountEntry* top = nullptr;
    for (const MountEntry* candidate : stacked) {
        bool covered = false;
        for (const MountEntry* other : stacked) covered = covered || (other != candidate && other->parentId == candidate->id);
        if (!covered) top = candidate;  // the last such in table order, should the ids be odd
    }
    // Ids so odd that every mount there stands on another (two mounts each
    // other's parent, or sharing one id) still leave a mount at the path.
    if (!top && !stacked.empty()) top = stacked.back();
    return top;
}

std::vector<std::string> MountTable::targets() const {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto& m : entries_)
        if (seen.insert(m.target).second) out.push_back(m.target);
    return out;
}

std::vector<ForeignNamespace> otherMountNamespaces() {
    std::vector<ForeignNamespace> out;
    const std::string own = namespaceOf("self");
    if (own.empty()) return out;
    const std::vector<pid_t> pids = procfs::processNumbers("/proc").value_or(std::vector<pid_t>());
    // Each process's namespace, asked by several threads where there are many.
    const Descriptor proc(::open("/proc", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (proc.get() < 0) return out;
    std::vector<std::string> spaces(pids.size());
    parallelFor(pids.size(), procfs::walkThreads(pids.size()), [&](size_t i, unsigned) {
        const std::string link = std::to_string(pids[i]) + "/ns/mnt";
        spaces[i] = procfs::readLink(proc.get(), link.c_str()).value_or(std::string());
    });
    std::set<std::string> seen{own};
    for (size_t i = 0; i < pids.size(); ++i) {
        if (spaces[i].empty() || !seen.insert(spaces[i]).second) continue;
        ForeignNamespace foreign;
        foreign.pid = pids[i];
        foreign.table = MountTable::read("/proc/" + std::to_string(pids[i]) + "/mountinfo");
        // A process that ended meanwhile leaves an empty table: nothing to see there.
        if (!foreign.table.entries().empty()) out.push_back(std::move(foreign));
    }
    return out;
}

}  // namespace vantrel
