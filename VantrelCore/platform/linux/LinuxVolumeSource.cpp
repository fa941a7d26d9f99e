#include "platform/linux/LinuxVolumeSource.h"

#include "native/vantrel_native.h"

#include <blkid/blkid.h>
#include <libmount/libmount.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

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

struct Labels {
    std::optional<std::string> label;
    std::optional<std::string> uuid;
};

// Reads the label and UUID from the file system's own superblock. Needs read
// access to the device; the blkid cache answers for others where it exists.
Labels probe(const std::string& device) {
    Labels out;
    if (blkid_probe pr = blkid_new_probe_from_filename(device.c_str())) {
        blkid_probe_enable_superblocks(pr, 1);
        blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
        if (blkid_do_safeprobe(pr) == 0) {
            const char* value = nullptr;
            size_t length = 0;
            if (blkid_probe_lookup_value(pr, "LABEL", &value, &length) == 0 && value && *value) out.label = value;
            if (blkid_probe_lookup_value(pr, "UUID", &value, &length) == 0 && value && *value) out.uuid = value;
        }
        blkid_free_probe(pr);
        return out;
    }
    blkid_cache cache = nullptr;
    if (blkid_get_cache(&cache, nullptr) == 0) {
        if (char* label = blkid_get_tag_value(cache, "LABEL", device.c_str())) {
            out.label = label;
            free(label);
        }
        if (char* uuid = blkid_get_tag_value(cache, "UUID", device.c_str())) {
            out.uuid = uuid;
            free(uuid);
        }
        blkid_put_cache(cache);
    }
    return out;
}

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
    struct statvfs vfs;
    struct statfs fsInfo;
    if (::statvfs(path.c_str(), &vfs) != 0 || ::statfs(path.c_str(), &fsInfo) != 0) return std::nullopt;

    VolumeResources r;
    const auto unit = static_cast<std::int64_t>(vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize);
    r.totalBytes = static_cast<std::int64_t>(vfs.f_blocks) * unit;
    r.availableBytes = static_cast<std::int64_t>(vfs.f_bavail) * unit;
    r.readOnly = (vfs.f_flag & ST_RDONLY) != 0;

    auto device = sysfs_.deviceOfMount(path);
    // FUSE serves both local disks (fuseblk, with a real device) and remote ones.
    const bool fuse = static_cast<unsigned long>(fsInfo.f_type) == fuseMagic;
    r.isLocal = !isNetworkFileSystem(fsInfo.f_type) && !(fuse && !device);

    if (device) {
        Labels labels = probe("/dev/" + *device);
        r.name = labels.label;
        r.uuid = labels.uuid;
    }
    return r;
}

std::uint64_t LinuxVolumeSource::deviceNumber(const std::string& path) const {
    return vantrel_device_number(path.c_str());
}

}  // namespace vantrel
