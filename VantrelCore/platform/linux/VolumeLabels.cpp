#include "platform/linux/VolumeLabels.h"

#include "platform/linux/UdevDatabase.h"

#include <blkid/blkid.h>

#include <cstdlib>
#include <vector>

namespace vantrel {
namespace {

// The names libblkid gives the file systems that the kernel reports by
// magic number, so that a probe reads only the superblock that is there.
std::vector<const char*> probeTypes(unsigned long magic) {
    switch (magic) {
        case 0xEF53:
            return {"ext4", "ext3", "ext2", nullptr};
        case 0x9123683E:
            return {"btrfs", nullptr};
        case 0x58465342:
            return {"xfs", nullptr};
        case 0x4D44:
            return {"vfat", nullptr};
        case 0x2011BAB0:
            return {"exfat", nullptr};
        case 0x7366746E:
            return {"ntfs", nullptr};
        case 0x482B:
            return {"hfsplus", nullptr};
        case 0xF2F52010:
            return {"f2fs", nullptr};
        case 0x9660:
            return {"iso9660", nullptr};
        case 0x15013346:
            return {"udf", nullptr};
        default:
            return {};
    }
}

// Reads the label and UUID from the file system's own superblock. False when
// the device cannot be opened: reading it takes the rights of the "disk" group.
bool probeWith(const std::string& device, const std::vector<const char*>& types, VolumeLabels& out) {
    blkid_probe pr = blkid_new_probe_from_filename(device.c_str());
    if (!pr) return false;
    blkid_probe_enable_superblocks(pr, 1);
    blkid_probe_set_superblocks_flags(pr, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID);
    if (!types.empty()) blkid_probe_filter_superblocks_type(pr, BLKID_FLTR_ONLYIN, const_cast<char**>(types.data()));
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

}  // namespace

VolumeLabels probeVolumeLabels(const std::string& device, unsigned long magic) {
    VolumeLabels out;
    const auto types = probeTypes(magic);
    // The superblock is the truth, where this user may read it: udev's
    // record lags behind a file system that was just made.
    if (probeWith(device, types, out)) {
        if (!types.empty() && !out.label && !out.uuid) probeWith(device, {}, out);
        return out;
    }
    if (device.rfind("/dev/", 0) == 0 && UdevDatabase::running()) {
        // udev names a device by its kernel name, where a folder in /dev is a "!".
        std::string sysname = device.substr(5);
        for (char& c : sysname)
            if (c == '/') c = '!';
        if (auto labels = volumeLabelsFromUdev(UdevDatabase::properties(sysname, udevLabelKeys()), magic))
            return *labels;
    }
    // The blkid cache answers for others where it exists.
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

std::vector<std::string> udevLabelKeys() {
    return {"ID_FS_TYPE", "ID_FS_LABEL_ENC", "ID_FS_LABEL", "ID_FS_UUID_ENC", "ID_FS_UUID"};
}

std::optional<VolumeLabels> volumeLabelsFromUdev(const std::map<std::string, std::string>& record,
                                                 unsigned long magic) {
    auto type = record.find("ID_FS_TYPE");
    if (type == record.end() || type->second.empty()) return std::nullopt;
    const auto types = probeTypes(magic);
    if (!types.empty()) {
        bool expected = false;
        for (const char* name : types) expected = expected || (name && type->second == name);
        if (!expected) return std::nullopt;
    }
    // The encoded forms keep every byte; the plain ones have spaces and
    // other characters replaced.
    auto pick = [&](const char* encoded, const char* plain) -> std::optional<std::string> {
        auto it = record.find(encoded);
        std::string value = it != record.end() ? decodeUdevValue(it->second) : std::string();
        if (value.empty()) {
            it = record.find(plain);
            if (it != record.end()) value = it->second;
        }
        if (value.empty()) return std::nullopt;
        return value;
    };
    VolumeLabels labels;
    labels.label = pick("ID_FS_LABEL_ENC", "ID_FS_LABEL");
    labels.uuid = pick("ID_FS_UUID_ENC", "ID_FS_UUID");
    return labels;
}

}  // namespace vantrel
