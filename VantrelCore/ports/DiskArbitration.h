#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {

// What the platform says of one disk; absent values were not reported.
struct DiskDescription {
    std::optional<std::string> protocol;  // "USB", "Secure Digital", "Disk Image", ...
    std::optional<std::string> model;
    std::optional<bool> removable;
    std::optional<bool> ejectable;
    std::optional<std::int64_t> mediaSize;
};

// Maps mounted volumes to their block devices and describes devices. Disks
// are named by the platform's device names (disk4s1, sdb1, loop3p2).
class DiskArbitration {
public:
    virtual ~DiskArbitration() = default;

    // False when the service cannot be reached at all.
    virtual bool openSession() const = 0;
    virtual std::optional<std::string> diskForVolume(const std::string& mountPath) const = 0;
    virtual bool diskExists(const std::string& name) const = 0;
    virtual std::optional<std::string> wholeDisk(const std::string& name) const = 0;
    virtual DiskDescription describe(const std::string& name) const = 0;
    // What tells the medium now in a whole disk from any other that may take
    // its name later (a loop device number is reused for the next image);
    // nothing where the platform has no such identity.
    virtual std::optional<std::string> mediumIdentity(const std::string& wholeDisk) const = 0;
    // Whether `name` can name a whole disk on this platform.
    virtual bool isWholeDiskName(const std::string& name) const = 0;
};

}  // namespace vantrel
