#include "platform/linux/ScanHelper.h"

#include "commands/CommandRunner.h"
#include "platform/linux/LinuxOpenFileTools.h"

#include <algorithm>
#include <exception>

namespace vantrel::ScanHelper {

std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4 + 1);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        unsigned bits = 0;
        for (size_t j = 0; j < 3; ++j)
            bits = (bits << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
        out += alphabet[(bits >> 18) & 63];
        out += alphabet[(bits >> 12) & 63];
        out += n > 1 ? alphabet[(bits >> 6) & 63] : '=';
        out += n > 2 ? alphabet[bits & 63] : '=';
    }
    out += '\n';
    return out;
}

Outcome run(const std::vector<std::string>& arguments, const VolumeSource& volumes, const std::string& lsof,
            double timeoutSeconds) {
    if (arguments.size() != 1) return {usageError, "", "usage: vantrel-open-files MOUNT\n"};
    const std::string& mount = arguments.front();
    // Compared byte for byte with the mount table: no path is resolved, so
    // no link or ".." can lead elsewhere.
    const std::vector<std::string> mounted = volumes.mountedVolumePaths();
    if (mount.empty() || mount.front() != '/' || !volumes.isExternalMountPoint(mount) ||
        std::find(mounted.begin(), mounted.end(), mount) == mounted.end())
        return {refusedPath, "", "vantrel-open-files: not the mount point of a drive\n"};

    CommandResult scan;
    try {
        scan = CommandRunner::run(lsof, LinuxOpenFileTools::arguments(mount), timeoutSeconds);
    } catch (const std::exception& e) {
        return {toolFailed, "", std::string("vantrel-open-files: cannot run lsof: ") + e.what() + "\n"};
    }
    // As "lsof ... 2>&1" would give them: lsof's messages on lines of their own.
    std::string merged = std::move(scan.output);
    if (!scan.error.empty()) {
        if (!merged.empty() && merged.back() != '\n') merged += '\n';
        merged += scan.error;
    }
    return {0, base64(merged), ""};
}

}  // namespace vantrel::ScanHelper
