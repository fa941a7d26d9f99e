#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// Block devices as the kernel shows them under /sys. Every function takes a
// kernel device name ("sdb", "sdb1", "loop3p2", "dm-0") and never throws.
class LinuxSysfs {
public:
    explicit LinuxSysfs(std::string root = "/sys") : root_(std::move(root)) {}

    std::optional<std::string> nameOfDevice(dev_t device) const;
    // The block device holding the file system mounted at `mountPath`: by its
    // device number, or by its mount source where the number is not the
    // device's own (btrfs, for one).
    std::optional<std::string> deviceOfMount(const std::string& mountPath) const;
    bool exists(const std::string& name) const;
    bool isWholeDisk(const std::string& name) const;  // listed in /sys/block
    std::optional<std::string> wholeDiskOf(const std::string& name) const;
    std::vector<std::string> wholeDisks() const;
    std::vector<std::string> partitionsOf(const std::string& wholeDisk) const;
    std::vector<std::string> holdersOf(const std::string& name) const;
    std::vector<std::string> slavesOf(const std::string& name) const;

    // "USB", "Secure Digital", "Disk Image", "SATA", ... or nothing.
    std::optional<std::string> protocolOf(const std::string& wholeDisk) const;
    std::optional<std::string> modelOf(const std::string& wholeDisk) const;
    bool removable(const std::string& wholeDisk) const;
    std::optional<std::int64_t> sizeInBytes(const std::string& name) const;
    // Removable, or attached through a bus meant for plugging devices in.
    bool isExternal(const std::string& wholeDisk) const;

private:
    std::string blockPath(const std::string& name) const;  // /sys/class/block/NAME
    std::optional<std::string> attribute(const std::string& path) const;
    std::string devicePath(const std::string& wholeDisk) const;  // resolved /sys/devices/... path
    std::vector<std::string> entries(const std::string& folder) const;

    std::string root_;
};

}  // namespace vantrel
