#pragma once
#include <optional>
#include <string>

namespace vantrel {

// A file system's label and UUID.
struct VolumeLabels {
    std::optional<std::string> label;
    std::optional<std::string> uuid;
};

// Reads them from the superblock of `device` ("/dev/sdb1"); `magic` is the
// statfs type of the mounted file system, which narrows the probe.
VolumeLabels probeVolumeLabels(const std::string& device, unsigned long magic);

}  // namespace vantrel
