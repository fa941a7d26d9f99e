#include "platform/linux/LinuxSysfs.h"

#include <libmount/libmount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace vantrel {
namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t start = s.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : s.substr(start);
}

// Devices that are never drives of their own: memory disks, and loop and
// mapper devices, which are reached as images and as holders.
bool isVirtualWholeDisk(const std::string& name) {
    for (const char* prefix : {"loop", "ram", "zram", "dm-", "md", "nbd"})
        if (startsWith(name, prefix)) return true;
    return false;
}

}  // namespace

std::string LinuxSysfs::blockPath(const std::string& name) const { return root_ + "/class/block/" + name; }

std::optional<std::string> LinuxSysfs::attribute(const std::string& path) const {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::string value((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return trimmed(std::move(value));
}

std::vector<std::string> LinuxSysfs::entries(const std::string& folder) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> LinuxSysfs::nameOfDevice(dev_t device) const {
    const std::string link =
        root_ + "/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::error_code ec;
    fs::path target = fs::read_symlink(link, ec);
    if (ec) return std::nullopt;
    return target.filename().string();
}

std::optional<std::string> LinuxSysfs::deviceOfMount(const std::string& mountPath) const {
    struct stat st;
    if (::stat(mountPath.c_str(), &st) != 0) return std::nullopt;
    if (auto name = nameOfDevice(st.st_dev)) return name;
    libmnt_table* table = mnt_new_table_from_file("/proc/self/mountinfo");
    if (!table) return std::nullopt;
    std::optional<std::string> name;
    if (libmnt_fs* fs = mnt_table_find_target(table, mountPath.c_str(), MNT_ITER_BACKWARD)) {
        struct stat source;
        const char* path = mnt_fs_get_srcpath(fs);
        if (path && ::stat(path, &source) == 0 && S_ISBLK(source.st_mode)) name = nameOfDevice(source.st_rdev);
    }
    mnt_unref_table(table);
    return name;
}

bool LinuxSysfs::exists(const std::string& name) const {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
    std::error_code ec;
    return fs::exists(blockPath(name), ec);
}

bool LinuxSysfs::isWholeDisk(const std::string& name) const {
    if (!exists(name)) return false;
    std::error_code ec;
    return fs::exists(root_ + "/block/" + name, ec);
}

std::optional<std::string> LinuxSysfs::wholeDiskOf(const std::string& name) const {
    if (!exists(name)) return std::nullopt;
    if (isWholeDisk(name)) return name;
    // A partition's folder sits inside its disk's folder.
    std::error_code ec;
    fs::path resolved = fs::canonical(blockPath(name), ec);
    if (ec) return std::nullopt;
    std::string parent = resolved.parent_path().filename().string();
    if (isWholeDisk(parent)) return parent;
    return std::nullopt;
}

std::vector<std::string> LinuxSysfs::wholeDisks() const { return entries(root_ + "/block"); }

std::vector<std::string> LinuxSysfs::partitionsOf(const std::string& wholeDisk) const {
    std::vector<std::string> partitions;
    if (!isWholeDisk(wholeDisk)) return partitions;
    std::error_code ec;
    for (const auto& name : entries(root_ + "/block/" + wholeDisk))
        if (fs::exists(root_ + "/block/" + wholeDisk + "/" + name + "/partition", ec)) partitions.push_back(name);
    return partitions;
}

std::vector<std::string> LinuxSysfs::holdersOf(const std::string& name) const {
    if (!exists(name)) return {};
    return entries(blockPath(name) + "/holders");
}

std::vector<std::string> LinuxSysfs::slavesOf(const std::string& name) const {
    if (!exists(name)) return {};
    return entries(blockPath(name) + "/slaves");
}

std::string LinuxSysfs::devicePath(const std::string& wholeDisk) const {
    std::error_code ec;
    fs::path resolved = fs::canonical(root_ + "/block/" + wholeDisk, ec);
    return ec ? std::string() : resolved.string();
}

std::optional<std::string> LinuxSysfs::protocolOf(const std::string& wholeDisk) const {
    if (!isWholeDisk(wholeDisk)) return std::nullopt;
    if (startsWith(wholeDisk, "loop")) return "Disk Image";
    const std::string path = devicePath(wholeDisk);
    // The bus closest to the disk decides: a USB card reader is USB.
    struct Bus {
        const char* marker;
        const char* protocol;
    };
    static const Bus buses[] = {{"/usb", "USB"},          {"/mmc_host/", "Secure Digital"}, {"/firewire", "FireWire"},
                                {"/thunderbolt", "Thunderbolt"}, {"/nvme", "PCI-Express"},   {"/ata", "SATA"},
                                {"/virtio", "Virtual Interface"}, {"/host", "SCSI"}};
    size_t best = std::string::npos;
    const char* protocol = nullptr;
    for (const auto& bus : buses) {
        size_t at = path.rfind(bus.marker);
        if (at != std::string::npos && (best == std::string::npos || at > best)) {
            best = at;
            protocol = bus.protocol;
        }
    }
    if (protocol) return std::string(protocol);
    if (startsWith(wholeDisk, "dm-") || startsWith(wholeDisk, "md")) return "Virtual Interface";
    return std::nullopt;
}

std::optional<std::string> LinuxSysfs::modelOf(const std::string& wholeDisk) const {
    if (!isWholeDisk(wholeDisk)) return std::nullopt;
    for (const char* file : {"/device/model", "/device/name"}) {
        auto value = attribute(root_ + "/block/" + wholeDisk + file);
        if (value && !value->empty()) return value;
    }
    return std::nullopt;
}

bool LinuxSysfs::removable(const std::string& wholeDisk) const {
    return isWholeDisk(wholeDisk) && attribute(root_ + "/block/" + wholeDisk + "/removable") == "1";
}

std::optional<std::int64_t> LinuxSysfs::sizeInBytes(const std::string& name) const {
    if (!exists(name)) return std::nullopt;
    auto value = attribute(blockPath(name) + "/size");
    if (!value) return std::nullopt;
    std::int64_t sectors = 0;
    auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), sectors);
    if (error != std::errc() || end != value->data() + value->size() || sectors < 0) return std::nullopt;
    return sectors * 512;  // the kernel counts 512-byte sectors whatever the device's own size
}

bool LinuxSysfs::isExternal(const std::string& wholeDisk) const {
    if (!isWholeDisk(wholeDisk) || isVirtualWholeDisk(wholeDisk)) return false;
    if (removable(wholeDisk)) return true;
    auto protocol = protocolOf(wholeDisk);
    return protocol == "USB" || protocol == "Secure Digital" || protocol == "FireWire" || protocol == "Thunderbolt";
}

}  // namespace vantrel
