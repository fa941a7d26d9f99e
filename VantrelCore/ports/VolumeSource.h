#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// A mounted volume's values as the file manager reports them.
struct VolumeResources {
    std::optional<std::string> name;
    std::optional<std::string> uuid;
    std::optional<std::int64_t> totalBytes;
    std::optional<std::int64_t> availableBytes;
    std::optional<bool> readOnly;
    std::optional<bool> isLocal;
};

// Where the kernel leads a path: links and ".." followed as any program's
// open would follow them.
struct PathLookup {
    enum Kind {
        mountRoot,  // the root of a mount, mounted at `mountPoint`
        elsewhere,  // somewhere that is no mount's root, or no answer in time
        missing,    // nothing there
        covered,    // the root of a mount that another one hides at its mount point
        changed,    // a mount that went while it was looked up
    };
    Kind kind = missing;
    std::string mountPoint;
    // For a mount root: the device number of the file system reached, so
    // that what is found at `mountPoint` later can be checked to be the same
    // (0: not known).
    std::uint64_t deviceNumber = 0;
};

// The mounted file systems.
class VolumeSource {
public:
    virtual ~VolumeSource() = default;

    // Every mount point, in the platform's order.
    virtual std::vector<std::string> mountedVolumePaths() const = 0;
    // Whether a mount point lies where removable media are mounted.
    virtual bool isExternalMountPoint(const std::string& path) const = 0;
    // Nothing when the volume cannot be examined.
    virtual std::optional<VolumeResources> resources(const std::string& path) const = 0;
    // The file system's device number; 0 when the path cannot be examined.
    virtual std::uint64_t deviceNumber(const std::string& path) const = 0;
    // Whether something (a link itself counts) is at `path`, on a volume
    // being examined.
    virtual bool exists(const std::string& path) const = 0;
    // Where `path` leads; nothing where the platform cannot tell, and the
    // path's text alone decides.
    virtual std::optional<PathLookup> lookUp(const std::string& path) const {
        (void)path;
        return std::nullopt;
    }
};

}  // namespace vantrel
