#include "platform/linux/LinuxSysfs.h"

#include "platform/linux/MountTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace vantrel {
namespace {

std::string trimmedValue(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t start = s.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : s.substr(start);
}

bool isPlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// The bus a disk hangs from, by its device path. A bus that devices are
// plugged into wins over the buses inside the device: a USB stick shows a
// SCSI host below its USB port and is USB.
std::optional<std::string> protocolOf(const std::string& wholeDisk, const std::string& devicePath) {
    if (wholeDisk.starts_with("loop")) return "Disk Image";
    struct Bus {
        const char* marker;
        const char* protocol;
    };
    static const Bus buses[] = {{"/usb", "USB"},
                                {"/firewire", "FireWire"},
                                {"/thunderbolt", "Thunderbolt"},
                                {"/mmc_host/", "Secure Digital"},
                                {"/nvme", "PCI-Express"},
                                {"/ata", "SATA"},
                                {"/virtio", "Virtual Interface"},
                                {"/host", "SCSI"}};
    for (const auto& bus : buses)
        if (devicePath.find(bus.marker) != std::string::npos) return std::string(bus.protocol);
    if (LinuxSysfs::isVirtualDisk(wholeDisk)) return "Virtual Interface";
    return std::nullopt;
}

std::optional<std::int64_t> sectorsToBytes(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::int64_t sectors = 0;
    auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), sectors);
    if (error != std::errc() || end != value->data() + value->size() || sectors < 0) return std::nullopt;
    return sectors * 512;  // the kernel counts 512-byte sectors whatever the device's own size
}

}  // namespace

// Loop and mapper devices are reached as images and as holders.
bool LinuxSysfs::isVirtualDisk(const std::string& wholeDisk) {
    for (const char* prefix : {"loop", "ram", "zram", "dm-", "md", "nbd"})
        if (wholeDisk.starts_with(prefix)) return true;
    return false;
}

bool BlockDevice::isExternal() const {
    if (LinuxSysfs::isVirtualDisk(wholeDisk)) return false;
    return removable || protocol == "USB" || protocol == "Secure Digital" || protocol == "FireWire" ||
           protocol == "Thunderbolt";
}

std::string LinuxSysfs::blockPath(const std::string& name) const { return root_ + "/class/block/" + name; }

std::optional<std::string> LinuxSysfs::attribute(const std::string& path) const {
    // Attributes are one short line; plain reads avoid a stream per value.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buffer[512];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n < 0) return std::nullopt;
    return trimmedValue(std::string(buffer, static_cast<size_t>(n)));
}

std::vector<std::string> LinuxSysfs::entries(const std::string& folder) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string LinuxSysfs::link(const std::string& name) const {
    if (!isPlainName(name)) return {};
    char buffer[4096];
    ssize_t n = ::readlink(blockPath(name).c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::optional<BlockDevice> LinuxSysfs::device(const std::string& name) const {
    const std::string path = link(name);
    const size_t block = path.rfind("/block/");
    if (block == std::string::npos) return std::nullopt;
    BlockDevice d;
    d.name = name;
    const std::string rest = path.substr(block + 7);
    d.wholeDisk = rest.substr(0, rest.find('/'));
    const std::string disk = root_ + "/block/" + d.wholeDisk;
    d.protocol = protocolOf(d.wholeDisk, path);
    // Memory, loop and mapper devices have no hardware to describe.
    if (!isVirtualDisk(d.wholeDisk)) {
        for (const char* file : {"/device/model", "/device/name"}) {
            auto value = attribute(disk + file);
            if (value && !value->empty()) {
                d.model = value;
                break;
            }
        }
        d.removable = attribute(disk + "/removable") == "1";
    }
    d.size = sectorsToBytes(attribute(blockPath(name) + "/size"));
    return d;
}

std::optional<std::string> LinuxSysfs::nameOfDevice(dev_t device) const {
    const std::string link =
        root_ + "/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    char buffer[4096];
    ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    std::string_view target(buffer, static_cast<size_t>(n));
    return std::string(target.substr(target.rfind('/') + 1));
}

std::optional<std::string> LinuxSysfs::nameOfSource(const char* sourcePath) const {
    struct stat source;
    if (!sourcePath || ::stat(sourcePath, &source) != 0 || !S_ISBLK(source.st_mode)) return std::nullopt;
    return nameOfDevice(source.st_rdev);
}

std::optional<std::string> LinuxSysfs::deviceOfMount(const std::string& mountPath) const {
    // A mount point is looked up in the mount table, never on its path: a
    // network or FUSE file system may not answer, and the table already says
    // which file system is visible there (the top one where mounts are stacked).
    const std::shared_ptr<const MountTable> mounts = MountTable::current();
    if (const MountEntry* mount = mounts->visibleAt(mountPath)) {
        if (!mount->isLocal()) return std::nullopt;
        if (auto name = nameOfDevice(mount->device)) return name;
        // btrfs and the like number their file systems themselves; the device
        // node they were mounted from names the device.
        if (mount->source.starts_with("/dev/")) return nameOfSource(mount->source.c_str());
        return std::nullopt;
    }
    // Any other path: the device of the file system it lies on.
    struct stat st;
    if (::stat(mountPath.c_str(), &st) != 0) return std::nullopt;
    return nameOfDevice(st.st_dev);
}

bool LinuxSysfs::isWholeDisk(const std::string& name) const {
    if (!isPlainName(name)) return false;
    struct stat st;
    return ::lstat((root_ + "/block/" + name).c_str(), &st) == 0;
}

std::optional<std::string> LinuxSysfs::wholeDiskOf(const std::string& name) const {
    const std::string path = link(name);
    const size_t block = path.rfind("/block/");
    if (block == std::string::npos) return std::nullopt;
    const std::string rest = path.substr(block + 7);
    return rest.substr(0, rest.find('/'));
}

std::vector<std::string> LinuxSysfs::wholeDisks() const { return entries(root_ + "/block"); }

std::vector<std::string> LinuxSysfs::partitionsOf(const std::string& wholeDisk) const {
    std::vector<std::string> partitions;
    if (!isWholeDisk(wholeDisk)) return partitions;
    struct stat st;
    // The kernel names a partition after its disk ("sdb1", "loop0p1"); the
    // disk's other entries (its attributes, a score of them) are not asked.
    for (const auto& name : entries(root_ + "/block/" + wholeDisk))
        if (name.starts_with(wholeDisk) &&
            ::stat((root_ + "/block/" + wholeDisk + "/" + name + "/partition").c_str(), &st) == 0)
            partitions.push_back(name);
    return partitions;
}

std::vector<std::string> LinuxSysfs::holdersOf(const std::string& name) const {
    if (!isPlainName(name)) return {};
    return entries(blockPath(name) + "/holders");
}

std::vector<std::string> LinuxSysfs::slavesOf(const std::string& name) const {
    // Only mapper and RAID devices stand on other devices.
    if (!isPlainName(name) || !(name.starts_with("dm-") || name.starts_with("md"))) return {};
    return entries(blockPath(name) + "/slaves");
}

std::optional<dev_t> LinuxSysfs::numberOf(const std::string& name) const {
    if (!isPlainName(name)) return std::nullopt;
    auto value = attribute(blockPath(name) + "/dev");
    if (!value) return std::nullopt;
    unsigned major = 0, minor = 0;
    char extra = 0;
    if (std::sscanf(value->c_str(), "%u:%u%c", &major, &minor, &extra) != 2) return std::nullopt;
    return makedev(major, minor);
}

std::optional<std::string> LinuxSysfs::diskSequence(const std::string& wholeDisk) const {
    if (!isWholeDisk(wholeDisk)) return std::nullopt;
    auto value = attribute(root_ + "/block/" + wholeDisk + "/diskseq");
    if (!value || value->empty()) return std::nullopt;
    return value;
}

bool LinuxSysfs::loopAttached(const std::string& loopDevice) const {
    if (!isPlainName(loopDevice)) return false;
    struct stat st;
    return ::stat((root_ + "/block/" + loopDevice + "/loop/backing_file").c_str(), &st) == 0;
}

std::optional<std::string> LinuxSysfs::loopBackingFile(const std::string& loopDevice) const {
    if (!isPlainName(loopDevice)) return std::nullopt;
    // A path, up to a page long, that may hold any byte but NUL: only the
    // line feed the kernel adds goes.
    const int fd = ::open((root_ + "/block/" + loopDevice + "/loop/backing_file").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string path(8192, '\0');
    const ssize_t n = ::read(fd, path.data(), path.size());
    ::close(fd);
    if (n <= 0) return std::nullopt;
    path.resize(static_cast<size_t>(n));
    if (path.back() == '\n') path.pop_back();
    return path;
}

}  // namespace vantrel
