#include "platform/linux/ScanHelper.h"

#include "catalog/DiskCatalog.h"
#include "ports/OpenFileTools.h"
#include "ports/VolumeSource.h"
#include "service/OpenFileScan.h"

#include <algorithm>
#include <exception>

namespace vantrel::ScanHelper {

Outcome run(const std::vector<std::string>& arguments, const SystemPorts& ports, double timeoutSeconds) {
    if (arguments.size() != 1) return {usageError, "", "usage: vantrel-open-files MOUNT\n"};
    const std::string& mount = arguments.front();
    const Outcome refused{refusedPath, "", "vantrel-open-files: not the mount point of a drive\n"};
    // Compared byte for byte with the mount table: no path is resolved, so
    // no link or ".." can lead elsewhere.
    const std::vector<std::string> mounted = ports.volumes.mountedVolumePaths();
    if (mount.empty() || mount.front() != '/' || !ports.volumes.isExternalMountPoint(mount) ||
        std::find(mounted.begin(), mounted.end(), mount) == mounted.end())
        return refused;

    try {
        // Only a volume of an external drive as the listing has it: its
        // source is that drive's device, whatever is mounted where.
        std::optional<Drive> drive;
        for (auto& listed : DiskCatalog::list(ports))
            for (const auto& volume : listed.volumes)
                if (volume.path == mount) drive = listed;
        if (!drive) return refused;
        DriveQuery query{drive->bsdName, {}};
        for (const auto& volume : drive->volumes) query.mountPaths.push_back(volume.path);
        const std::vector<DriveHolders> found = ports.openFiles.holdersOf({query}, timeoutSeconds);
        if (found.size() != 1) return {toolFailed, "", "vantrel-open-files: the search gave no answer\n"};
        return {0, OpenFileScan::encodeHelperAnswer(found.front()), ""};
    } catch (const std::exception& e) {
        return {toolFailed, "", std::string("vantrel-open-files: ") + e.what() + "\n"};
    }
}

}  // namespace vantrel::ScanHelper
