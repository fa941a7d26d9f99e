#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// What sysfs tells of one block device and the whole disk it belongs to.
struct BlockDevice {
    std::string name;       // "sdb1"
    std::string wholeDisk;  // "sdb"
    std::optional<std::string> protocol;  // of the whole disk: "USB", "Secure Digital", "Disk Image", ...
    std::optional<std::string> model;     // of the whole disk
    bool removable = false;               // the whole disk's medium can be taken out
    std::optional<std::int64_t> size;     // of this device, in bytes

    bool isWholeDisk() const { return name == wholeDisk; }
    // Removable, or attached through a bus meant for plugging devices in;
    // memory disks, loop and mapper devices never are.
    bool isExternal() const;
};

// Block devices as the kernel shows them under /sys. Every function takes a
// kernel device name ("sdb", "sdb1", "loop3p2", "dm-0") and never throws.
class LinuxSysfs {
public:
    explicit LinuxSysfs(std::string root = "/sys") : root_(std::move(root)) {}

    std::optional<BlockDevice> device(const std::string& name) const;
    std::optional<std::string> nameOfDevice(dev_t device) const;
    // The device a mount source such as "/dev/sdb1" names, when it is a block device.
    std::optional<std::string> nameOfSource(const char* sourcePath) const;
    // The block device holding the file system mounted at `mountPath`: by its
    // device number, or by its mount source where the number is not the
    // device's own (btrfs, for one).
    std::optional<std::string> deviceOfMount(const std::string& mountPath) const;
    bool exists(const std::string& name) const { return !link(name).empty(); }
    bool isWholeDisk(const std::string& name) const;  // listed in /sys/block
    std::optional<std::string> wholeDiskOf(const std::string& name) const;
    std::vector<std::string> wholeDisks() const;
    // Memory, loop and mapper disks: never drives of their own, told by name.
    static bool isVirtualDisk(const std::string& wholeDisk);
    std::vector<std::string> partitionsOf(const std::string& wholeDisk) const;
    std::vector<std::string> holdersOf(const std::string& name) const;
    std::vector<std::string> slavesOf(const std::string& name) const;
    // The device number of a block device ("dev": "7:3").
    std::optional<dev_t> numberOf(const std::string& name) const;
    // The kernel's sequence number of the medium in a whole disk: a new
    // medium, or a loop device attached to another image, gets a new one.
    std::optional<std::string> diskSequence(const std::string& wholeDisk) const;
    // Whether a loop device is attached to a file.
    bool loopAttached(const std::string& loopDevice) const;
    // The file a loop device is attached to, as the kernel names it (a
    // removed one marked " (deleted)"); nothing when it is not attached.
    std::optional<std::string> loopBackingFile(const std::string& loopDevice) const;
    // The file of a block device's I/O counters (/sys/class/block/NAME/stat).
    std::string statPath(const std::string& name) const { return blockPath(name) + "/stat"; }

private:
    std::string blockPath(const std::string& name) const;  // /sys/class/block/NAME
    std::optional<std::string> attribute(const std::string& path) const;
    // Where /sys/class/block/NAME points: the device's place on its buses,
    // ending in ".../block/DISK" or ".../block/DISK/PARTITION".
    std::string link(const std::string& name) const;
    std::vector<std::string> entries(const std::string& folder) const;

    std::string root_;
};

}  // namespace vantrel
