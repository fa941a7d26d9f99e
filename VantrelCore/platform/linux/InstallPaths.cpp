#include "platform/linux/InstallPaths.h"

#ifndef VANTREL_PRIVATE_DIR
#define VANTREL_PRIVATE_DIR "lib/vantrel"
#endif

namespace vantrel::InstallPaths {

namespace fs = std::filesystem;

std::optional<fs::path> programFolder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) return std::nullopt;
    return self.parent_path();
}

std::vector<fs::path> privateFolders(const fs::path& programFolder) {
    // VANTREL_PRIVATE_DIR is relative to the installation's prefix, as the
    // install rules put it, so a tree installed elsewhere finds its own.
    return {programFolder, programFolder.parent_path() / VANTREL_PRIVATE_DIR};
}

std::optional<fs::path> privateFile(const fs::path& programFolder, const std::string& name) {
    std::error_code ec;
    for (const fs::path& folder : privateFolders(programFolder)) {
        const fs::path candidate = folder / name;
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

}  // namespace vantrel::InstallPaths
