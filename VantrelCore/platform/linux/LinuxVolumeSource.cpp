#include "platform/linux/LinuxVolumeSource.h"

#include "native/vantrel_native.h"
#include "platform/linux/VolumeLabels.h"

#include <libmount/libmount.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <vector>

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

}  // namespace

std::vector<std::string> LinuxVolumeSource::mountedVolumePaths() const {
    std::vector<std::string> paths;
    libmnt_table* table = mnt_new_table_from_file("/proc/self/mountinfo");
    if (!table) return paths;
    libmnt_iter* it = mnt_new_iter(MNT_ITER_FORWARD);
    libmnt_fs* fs = nullptr;
    while (mnt_table_next_fs(table, it, &fs) == 0) {
        if (const char* target = mnt_fs_get_target(fs)) paths.emplace_back(target);
    }
    mnt_free_iter(it);
    mnt_unref_table(table);
    return paths;
}

bool LinuxVolumeSource::isExternalMountPoint(const std::string& path) const {
    for (const char* root : {"/media/", "/run/media/", "/mnt/"}) {
        const std::string prefix(root);
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

std::optional<VolumeResources> LinuxVolumeSource::resources(const std::string& path) const {
    // One statfs gives the capacities, the mount flags and the type.
    struct statfs fsInfo;
    if (::statfs(path.c_str(), &fsInfo) != 0) return std::nullopt;

    VolumeResources r;
    const auto unit = static_cast<std::int64_t>(fsInfo.f_frsize ? fsInfo.f_frsize : fsInfo.f_bsize);
    r.totalBytes = static_cast<std::int64_t>(fsInfo.f_blocks) * unit;
    r.availableBytes = static_cast<std::int64_t>(fsInfo.f_bavail) * unit;
    r.readOnly = (fsInfo.f_flags & ST_RDONLY) != 0;

    auto device = sysfs_.deviceOfMount(path);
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

std::uint64_t LinuxVolumeSource::deviceNumber(const std::string& path) const {
    return vantrel_device_number(path.c_str());
}

}  // namespace vantrel
