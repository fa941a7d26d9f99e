#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// A file system's label and UUID.
struct VolumeLabels {
    std::optional<std::string> label;
    std::optional<std::string> uuid;
};

// Reads them for `device` ("/dev/sdb1"); `magic` is the statfs type of the
// mounted file system, which narrows the probe. The superblock is read where
// this user may open the device; otherwise udev's record answers (as for lsblk),
// and without udev the blkid cache.
VolumeLabels probeVolumeLabels(const std::string& device, unsigned long magic);

// The properties of a udev record that say what file system is on a device.
std::vector<std::string> udevLabelKeys();

// The label and UUID in a udev record of those properties, when it describes
// a file system of the mounted type (`magic`, as for the probe). A record of
// another type is out of date: udev has not yet caught up with a device that
// was given a new file system, or a loop device that was given a new image.
std::optional<VolumeLabels> volumeLabelsFromUdev(const std::map<std::string, std::string>& record, unsigned long magic);

}  // namespace vantrel
