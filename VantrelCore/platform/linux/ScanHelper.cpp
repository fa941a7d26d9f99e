#include "platform/linux/ScanHelper.h"

#include "catalog/DiskCatalog.h"
#include "ports/OpenFileTools.h"
#include "ports/VolumeSource.h"
#include "service/OpenFileScan.h"

#include <algorithm>
#include <exception>

namespace vantrel::ScanHelper {
namespace {

// "NAME=value" is `name`'s entry.
bool names(const char* entry, const char* name) {
    while (*name && *entry == *name) ++entry, ++name;
    return *name == '\0' && *entry == '=';
}

bool startsWith(const char* entry, const char* prefix) {
    while (*prefix && *entry == *prefix) ++entry, ++prefix;
    return *prefix == '\0';
}

}  // namespace

bool startedForAnother(const char* const* environment, bool secure) {
    if (secure) return true;
    for (const char* const* entry = environment; entry && *entry; ++entry)
        if (names(*entry, "PKEXEC_UID")) return true;
    return false;
}

const char* untrustedEntry(const char* const* environment) {
    // The variables the C library itself drops for a setuid program, and
    // ICU's paths to data files of its own.
    static constexpr const char* variables[] = {
        "GCONV_PATH", "GETCONF_DIR", "GLIBC_TUNABLES", "HOSTALIASES", "LOCALDOMAIN", "LOCPATH", "NIS_PATH",
        "NLSPATH", "RESOLV_HOST_CONF", "RES_OPTIONS", "TMPDIR", "TZDIR", "ICU_DATA", "ICU_TIMEZONE_FILES_DIR"};
    for (const char* const* entry = environment; entry && *entry; ++entry) {
        if (startsWith(*entry, "LD_") || startsWith(*entry, "MALLOC_")) return *entry;
        for (const char* name : variables)
            if (names(*entry, name)) return *entry;
    }
    return nullptr;
}

std::vector<std::string> keptEnvironment(const char* const* environment) {
    std::vector<std::string> kept;
    for (const char* const* entry = environment; entry && *entry; ++entry)
        if (names(*entry, "LANG") || names(*entry, "LANGUAGE") || startsWith(*entry, "LC_")) kept.emplace_back(*entry);
    kept.emplace_back("PATH=/usr/sbin:/usr/bin:/sbin:/bin");
    return kept;
}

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
