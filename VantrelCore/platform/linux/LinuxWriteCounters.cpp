/*
 * Builds a per-disk sampler of written bytes and of data still waiting to be written. `open`
 * checks the disk name, then chooses where the waiting figure comes from: the disk's own debugfs
 * table when no mapper device sits between it and its file systems and that table parses now, else
 * the system-wide meminfo. Each `read` re-reads both files and gives no sample when either is
 * missing or fails to parse.
 */
#include "platform/linux/LinuxWriteCounters.h"

#include "platform/linux/DriveUsers.h"
#include "platform/linux/WriteCounterTables.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vantrel {
namespace {

// The kernel's tables are a few kilobytes; anything longer is no such table.
std::optional<std::string> readSmall(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
        // The cap is checked after each chunk, so up to 64 KiB plus one 4096-byte buffer is held
        // before the file is refused.
        if (text.size() > 64 * 1024) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return text;
}

class Reader : public WriteCounterReader {
public:
    Reader(std::string stat, std::string pending, bool systemWide)
        : stat_(std::move(stat)), pending_(std::move(pending)), systemWide_(systemWide) {}

    std::optional<WriteSample> read() const override {
        const auto stat = readSmall(stat_);
        const auto written = stat ? kernel::writtenBytes(*stat) : std::nullopt;
        // The counter is read before the pending table, and a failure in either gives no sample
        // rather than a partial one.
        if (!written) return std::nullopt;
        const auto table = readSmall(pending_);
        if (!table) return std::nullopt;
        const auto pending = systemWide_ ? kernel::systemPendingBytes(*table) : kernel::devicePendingBytes(*table);
        if (!pending) return std::nullopt;
        return WriteSample{*written, *pending, systemWide_};
    }

private:
    std::string stat_;
    std::string pending_;
    bool systemWide_;
};

}  // namespace

std::shared_ptr<const WriteCounterReader> LinuxWriteCounters::open(const std::string& wholeDisk) const {
    // A name with a slash, "." or ".." could step out of the block folder when joined into a sysfs
    // path, so it is refused before any lookup.
    if (wholeDisk.empty() || wholeDisk.find('/') != std::string::npos || wholeDisk == "." || wholeDisk == ".." ||
        !sysfs_.isWholeDisk(wholeDisk))
        return nullptr;
    const std::string stat = sysfs_.statPath(wholeDisk);
    // The disk's partitions share its backing device; a mapper device has
    // its own, which the disk's figure would leave out.
    const DiskDevices devices = devicesOf(sysfs_, wholeDisk);
    // More device numbers than disk and partitions means another device, such as a mapper, is
    // involved.
    const bool mapped = devices.set.numbers.size() > devices.diskAndPartitions.size();
    if (!mapped) {
        if (const auto number = sysfs_.numberOf(wholeDisk)) {
            const std::string own = places_.deviceStats + "/" + std::to_string(major(*number)) + ":" +
                                    std::to_string(minor(*number)) + "/stats";
            const auto table = readSmall(own);
            // The table is tested only here; a later read that finds it gone returns nothing
            // rather than falling back.
            if (table && kernel::devicePendingBytes(*table))
                return std::make_shared<Reader>(stat, own, false);
        }
    }
    return std::make_shared<Reader>(stat, places_.meminfo, true);
}

}  // namespace vantrel
