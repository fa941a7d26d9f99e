#include "platform/linux/LinuxVolumeSource.h"

#include "native/vantrel_native.h"
#include "platform/linux/Descriptor.h"
#include "platform/linux/MountTable.h"
#include "platform/linux/VolumeLabels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#ifndef STATX_MNT_ID
#define STATX_MNT_ID 0x00001000U
#endif
#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace vantrel {
namespace {

// File systems whose data lives on another computer.
bool isNetworkFileSystem(long type) {
    switch (static_cast<unsigned long>(type)) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x73757245:  // Coda
        case 0x5346414F:  // AFS
        case 0x01021997:  // 9P
        case 0x00C36400:  // Ceph
        case 0x564C:      // NCP
            return true;
        default:
            return false;
    }
}

constexpr unsigned long fuseMagic = 0x65735546;

// The values the file system itself gives: one statfs for the capacities,
// the mount flags and the type, the superblock of `device` for the label
// and UUID. Any of these may wait on a file system that stopped answering.
std::optional<VolumeResources> readVolume(const std::string& path, const std::optional<std::string>& device) {
    struct statfs fsInfo;
    if (::statfs(path.c_str(), &fsInfo) != 0) return std::nullopt;

    VolumeResources r;
    const auto unit = static_cast<std::int64_t>(fsInfo.f_frsize ? fsInfo.f_frsize : fsInfo.f_bsize);
    r.totalBytes = static_cast<std::int64_t>(fsInfo.f_blocks) * unit;
    r.availableBytes = static_cast<std::int64_t>(fsInfo.f_bavail) * unit;
    r.readOnly = (fsInfo.f_flags & ST_RDONLY) != 0;

    // FUSE serves both local disks (fuseblk, with a real device) and remote ones.
    const bool fuse = static_cast<unsigned long>(fsInfo.f_type) == fuseMagic;
    r.isLocal = !isNetworkFileSystem(fsInfo.f_type) && !(fuse && !device);

    if (device) {
        VolumeLabels labels = probeVolumeLabels("/dev/" + *device, static_cast<unsigned long>(fsInfo.f_type));
        r.name = labels.label;
        r.uuid = labels.uuid;
    }
    return r;
}

enum class Access { never, direct, timeLimited };

// How the volume at `path` may be looked at, told by the mount table alone.
Access accessTo(const std::string& path) {
    const std::shared_ptr<const MountTable> mounts = MountTable::current();
    const MountEntry* mount = mounts->visibleAt(path);
    if (!mount) return Access::timeLimited;  // not a mount point: nothing tells what answers there
    if (!mount->isLocal()) return Access::never;
    return mount->isServedFromUserSpace() ? Access::timeLimited : Access::direct;
}

}  // namespace

std::vector<std::string> LinuxVolumeSource::mountedVolumePaths() const { return MountTable::current()->targets(); }

bool LinuxVolumeSource::isExternalMountPoint(const std::string& path) const {
    for (const char* root : {"/media/", "/run/media/", "/mnt/"}) {
        const std::string prefix(root);
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

std::optional<VolumeResources> LinuxVolumeSource::resources(const std::string& path) const {
    switch (accessTo(path)) {
        case Access::never: {
            VolumeResources remote;
            remote.isLocal = false;
            return remote;
        }
        case Access::direct:
            return readVolume(path, sysfs_.deviceOfMount(path));
        case Access::timeLimited:
            break;
    }
    auto values = calls_.value<std::optional<VolumeResources>>(
        [sysfs = sysfs_, path] { return readVolume(path, sysfs.deviceOfMount(path)); }, pathLimit_);
    return values ? *values : std::nullopt;
}

std::uint64_t LinuxVolumeSource::deviceNumber(const std::string& path) const {
    switch (accessTo(path)) {
        case Access::never: return 0;
        case Access::direct: return vantrel_device_number(path.c_str());
        case Access::timeLimited: break;
    }
    return calls_.value<std::uint64_t>([path] { return vantrel_device_number(path.c_str()); }, pathLimit_).value_or(0);
}

bool LinuxVolumeSource::exists(const std::string& path) const {
    // Asked of names on a drive that the open-file scan found without ever
    // asking its file system, which may have stopped answering: looked up
    // with a time limit. It is rare (a caret in a name) and cheap.
    return calls_
        .value<bool>(
            [path] {
                struct stat status;
                return ::lstat(path.c_str(), &status) == 0;
            },
            pathLimit_)
        .value_or(false);
}

namespace {

// What statx tells of the place a path leads to.
struct Reached {
    int error = 0;
    bool knownRoot = false;  // whether the kernel tells a mount's root
    bool root = false;
    std::uint64_t mountId = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool sameAs(const Reached& other) const {
        return mountId == other.mountId && device == other.device && inode == other.inode;
    }
};

// What statx tells of `name` below the folder `fd` (the folder itself for
// ""), from what the kernel knows: no file system is asked to sync, and an
// automount trigger is not set off.
Reached reachedAt(int fd, const char* name = "") {
    Reached r;
    struct statx sx;
    const int flags = (*name ? AT_SYMLINK_NOFOLLOW : AT_EMPTY_PATH) | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
    if (::statx(fd, name, flags, STATX_TYPE | STATX_INO | STATX_MNT_ID, &sx) != 0) {
        r.error = errno;
        return r;
    }
    r.knownRoot = (sx.stx_mask & STATX_MNT_ID) && (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT);
    r.root = (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    r.mountId = sx.stx_mnt_id;
    r.device = static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
    r.inode = sx.stx_ino;
    return r;
}

// Where `path` leads, walked one name at a time as the kernel would walk it
// (links followed, ".." after a link leaving the link's target), but never
// into a file system that a daemon or a server answers for: looking up a
// name there waits on that daemon, and a thread waiting on a request the
// daemon has taken cannot be ended, not even by the process's exit. Such a
// path leads somewhere that is no drive's mount root, and is told so from
// the mount table alone; the root of such a mount (a drive that ntfs-3g
// serves) is reached from the folder it is mounted on, without asking it.
Reached reach(const std::string& path) {
    Reached r;
    std::vector<std::string> pending;  // the names still to walk, the next last
    auto push = [&pending](const std::string& text) {
        std::vector<std::string> parts;
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('/', start);
            if (end == std::string::npos) end = text.size();
            if (end > start) parts.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        pending.insert(pending.end(), parts.rbegin(), parts.rend());
    };
    if (path.empty()) {
        r.error = ENOENT;
        return r;
    }
    push(path);
    Descriptor at(::open(!path.empty() && path.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (at.get() < 0) {
        r.error = errno;
        return r;
    }
    int links = 0;
    while (!pending.empty()) {
        const std::string name = pending.back();
        pending.pop_back();
        if (name == ".") continue;
        bool inProc = false;
        if (name != "..") {
            const Reached here = reachedAt(at.get());
            if (here.error != 0) return here;
            // A mount of another namespace (through /proc/PID/root) is none
            // of this one's volumes either.
            const MountEntry* mount = MountTable::current()->byId(static_cast<int>(here.mountId));
            if (!mount || !mount->isLocal() || mount->isServedFromUserSpace()) {
                r.error = EREMOTE;  // somewhere that is no drive's mount root
                return r;
            }
            inProc = mount->type == "proc";
        }
        // From what the kernel knows: the name may be a mount point of a
        // file system whose daemon no longer answers for its root.
        struct statx st;
        if (::statx(at.get(), name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_TYPE,
                    &st) != 0) {
            r.error = errno;
            return r;
        }
        // The links of /proc (a working folder, a descriptor) lead to the
        // very file they stand for, which their text may not name (a mount
        // covered since, a file removed): the kernel follows them, without
        // a lookup in any file system.
        if (S_ISLNK(st.stx_mode) && inProc) {
            Descriptor followed(::openat(at.get(), name.c_str(), O_PATH | O_CLOEXEC));
            if (followed.get() < 0) {
                r.error = errno;
                return r;
            }
            at = std::move(followed);
            continue;
        }
        if (S_ISLNK(st.stx_mode)) {
            if (++links > 40) {
                r.error = ELOOP;
                return r;
            }
            std::string target(4096, '\0');
            const ssize_t n = ::readlinkat(at.get(), name.c_str(), target.data(), target.size());
            if (n < 0) {
                r.error = errno;
                return r;
            }
            target.resize(static_cast<size_t>(n));
            push(target);
            if (!target.empty() && target.front() == '/') {
                Descriptor root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (root.get() < 0) {
                    r.error = errno;
                    return r;
                }
                at = std::move(root);
            }
            continue;
        }
        // The last name is looked at where it is.
        if (pending.empty()) return reachedAt(at.get(), name.c_str());
        if (!S_ISDIR(st.stx_mode)) {
            r.error = ENOTDIR;
            return r;
        }
        Descriptor next(::openat(at.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            r.error = errno;
            return r;
        }
        at = std::move(next);
    }
    return reachedAt(at.get());
}

}  // namespace

std::optional<PathLookup> LinuxVolumeSource::lookUp(const std::string& path) const {
    const std::optional<Reached> reached = calls_.value<Reached>([path] { return reach(path); }, pathLimit_);
    if (!reached) return PathLookup{PathLookup::elsewhere, {}};
    if (reached->error == ENOENT || reached->error == ENOTDIR) return PathLookup{PathLookup::missing, {}};
    if (reached->error != 0) return PathLookup{PathLookup::elsewhere, {}};
    if (!reached->knownRoot) return std::nullopt;  // an old kernel: the text decides, as it always did
    if (!reached->root) return PathLookup{PathLookup::elsewhere, {}};
    if (lookupHook_) lookupHook_();

    // The mount id leads to a line of the table, whose mount point is the
    // name the rest of the program works with. The id alone is not enough:
    // another mount may stand on top of that one at its mount point (a path
    // through /proc/PID/cwd or /dev/fd reaches the covered one), and an id
    // freed by an unmount meanwhile may already name another drive's mount.
    // So the mount point is looked up again, and must lead to the very
    // place the path reached: the same mount, file system and root.
    const std::shared_ptr<const MountTable> table = MountTable::current();
    const MountEntry* mount = table->byId(static_cast<int>(reached->mountId));
    if (!mount) return PathLookup{PathLookup::changed, {}};
    const MountEntry* visible = table->visibleAt(mount->target);
    const std::string target = mount->target;
    const std::optional<Reached> again = calls_.value<Reached>([target] { return reach(target); }, pathLimit_);
    if (!again || again->error != 0) return PathLookup{PathLookup::changed, target};
    if (again->sameAs(*reached) && visible && visible->id == mount->id)
        return PathLookup{PathLookup::mountRoot, target, reached->device};
    if (again->mountId != reached->mountId && visible && visible->id != mount->id &&
        static_cast<std::uint64_t>(visible->id) == again->mountId)
        return PathLookup{PathLookup::covered, target};
    return PathLookup{PathLookup::changed, target};
}

}  // namespace vantrel
