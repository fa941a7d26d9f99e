#include "platform/linux/LinuxVolumeSource.h"

#include "native/vantrel_native.h"

#include <blkid/blkid.h>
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

struct Labels {
    std::optional<std::string> label;
    std::optional<std::string> uuid;
};

// The names libblkid gives the file systems that the kernel reports by
// magic number, so that a probe reads only the superblock that is there.
std::vector<const char*> probeTypes(unsigned long magic) {
    switch (magic) {
        case 0xEF53: return {"ext4", "ext3", "ext2", nullptr};
        case 0x9123683E: return {"btrfs", nullptr};
        case 0x58465342: return {"xfs", nullptr};
        case 0x4D44: return {"vfat", nullptr};
        case 0x2011BAB0: return {"exfat", nullptr};
        case 0x7366746E: return {"ntfs", nullptr};
        case 0x482B: return {"hfsplus", nullptr};
        case 0xF2F52010: return {"f2fs", nullptr};
        case 0x9660: return {"iso9660", nullptr};
        case 0x15013346: return {"udf", nullptr};
        default: return {};
    }
}

bool probeWith(const std::string& device, const std::vector<const char*>& types, Labels& out) {
    blkid_probe pr = blkid_new_probe_from_filename(device.c_str());
    if (!pr) return false;
    blkid_probe_enable_superblocks(pr, 1);
    blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
    if (!types.empty())
        blkid_probe_filter_superblocks_type(pr, BLKID_FLTR_ONLYIN, const_cast<char**>(types.data()));
    bool found = blkid_do_safeprobe(pr) == 0;
    if (found) {
        const char* value = nullptr;
        size_t length = 0;
        if (blkid_probe_lookup_value(pr, "LABEL", &value, &length) == 0 && value && *value) out.label = value;
        if (blkid_probe_lookup_value(pr, "UUID", &value, &length) == 0 && value && *value) out.uuid = value;
    }
    blkid_free_probe(pr);
    return true;
}

// Reads the label and UUID from the file system's own superblock. Needs read
// access to the device; the blkid cache answers for others where it exists.
Labels probe(const std::string& device, unsigned long magic) {
    Labels out;
    const auto types = probeTypes(magic);
    if (!types.empty() && probeWith(device, types, out) && (out.label || out.uuid)) return out;
    if (probeWith(device, {}, out)) return out;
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
        Labels labels = probe("/dev/" + *device, static_cast<unsigned long>(fsInfo.f_type));
        r.name = labels.label;
        r.uuid = labels.uuid;
    }
    return r;
}

std::uint64_t LinuxVolumeSource::deviceNumber(const std::string& path) const {
    return vantrel_device_number(path.c_str());
}

}  // namespace vantrel
