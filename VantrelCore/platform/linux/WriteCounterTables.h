#pragma once
// The kernel's figures of data on its way to a disk, read from its text
// files: the sectors a disk has written (/sys/block/DEV/stat), the dirty and
// write-back pages of the whole system (/proc/meminfo) and of one device
// (debugfs' bdi/MAJ:MIN/stats). Nothing for a text that does not hold them.
#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel::kernel {

// Bytes the disk has written since it appeared: the seventh field of its
// stat file, in 512-byte sectors whatever the disk's own sector size.
std::optional<std::uint64_t> writtenBytes(std::string_view stat);

// Bytes of the whole system's page cache not yet on their disks: "Dirty" and
// "Writeback" of /proc/meminfo, both needed.
std::optional<std::uint64_t> systemPendingBytes(std::string_view meminfo);

// The same for one device's backing store: "BdiReclaimable" and "BdiWriteback".
std::optional<std::uint64_t> devicePendingBytes(std::string_view bdiStats);

}  // namespace vantrel::kernel
