#pragma once
// Real disk images on loop devices, mounted under /media, for tests that run
// as root. Everything is undone when the object goes away, also after a failure.

#include <optional>
#include <string>
#include <vector>

namespace vantrel::testing {

// Why real drives cannot be used here, or nothing when they can.
std::optional<std::string> realDrivesUnavailable();

// Whether the kernel mounts this file system type.
bool kernelSupports(const std::string& fsType);

struct Partition {
    std::string fsType;  // "ext4", "btrfs", "vfat", ...
    std::string label;
    std::string mountName;  // folder name under the test's mount root
    int megabytes;
};

class LoopDisk {
public:
    // One image; a single partition without a table is the whole device.
    LoopDisk(const std::string& root, std::vector<Partition> partitions, bool partitionTable);
    ~LoopDisk();
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    const std::string& device() const { return device_; }  // "/dev/loop3"
    std::string name() const { return device_.substr(5); }  // "loop3"
    const std::vector<std::string>& mountPoints() const { return mounts_; }
    void unmount(size_t index);
    void detach();  // unmounts everything and releases the device

private:
    bool attachedToImage() const;

    std::string image_;
    std::string device_;
    std::vector<std::string> mounts_;
    std::vector<bool> mounted_;
};

// A folder under /media for one test's mount points, removed at the end.
class MountRoot {
public:
    MountRoot();
    ~MountRoot();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Runs a command, failing the calling test when it does not succeed.
std::string mustRun(const std::string& executable, const std::vector<std::string>& arguments);

}  // namespace vantrel::testing
