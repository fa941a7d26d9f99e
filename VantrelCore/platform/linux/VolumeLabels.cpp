#include "platform/linux/VolumeLabels.h"

#include <blkid/blkid.h>

#include <cstdlib>
#include <vector>

namespace vantrel {
namespace {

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

bool probeWith(const std::string& device, const std::vector<const char*>& types, VolumeLabels& out) {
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
}  // namespace

VolumeLabels probeVolumeLabels(const std::string& device, unsigned long magic) {
    VolumeLabels out;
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

}  // namespace vantrel
