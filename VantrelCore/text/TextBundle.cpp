/*
 * Finds and describes the folder of localised text tables. locate builds candidate folders from
 * the executable's place and opens the first one that has a Vantrel.strings table in some .lproj
 * folder, or else the first one that holds the resource bundle. open records the sorted .lproj
 * names and the Info.plist display name, which bestLocalisation and tablePath then read.
 */
#include "text/TextBundle.h"

#include <plist/plist.h>

#include <algorithm>
#include <vector>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace vantrel {
namespace {

// A missing or unreadable folder sets ec and leaves the loop empty, so the answer is false rather
// than an exception.
bool hasTable(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ".lproj" && fs::is_regular_file(entry.path() / TextBundle::tableName, ec))
            return true;
    }
    return false;
}

// Any of these failures gives nothing: an unreadable file, text the parser rejects, a root that is
// not a dictionary, or a key that is absent or not a string.
std::optional<std::string> readDisplayName(const fs::path& infoPlist) {
    std::ifstream in(infoPlist, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    const std::string data = buffer.str();
    plist_t root = nullptr;
    plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &root);
    if (!root) return std::nullopt;
    std::optional<std::string> name;
    if (plist_get_node_type(root) == PLIST_DICT) {
        plist_t node = plist_dict_get_item(root, "CFBundleDisplayName");
        if (node && plist_get_node_type(node) == PLIST_STRING) {
            char* value = nullptr;
            plist_get_string_val(node, &value);
            if (value) name = value;
            free(value);
        }
    }
    plist_free(root);
    return name;
}

}  // namespace

TextBundle TextBundle::open(const fs::path& folder) {
    TextBundle bundle;
    bundle.folder = folder;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() == ".lproj") bundle.localisations.push_back(entry.path().stem().string());
    }
    // Sorting makes the alphabetically first name the last fallback of bestLocalisation.
    std::sort(bundle.localisations.begin(), bundle.localisations.end());
    bundle.displayName = readDisplayName(folder / "Info.plist");
    return bundle;
}

std::optional<TextBundle> TextBundle::locate(const fs::path& executable) {
    const fs::path ownFolder = executable.parent_path();
    std::vector<fs::path> folders{ownFolder.parent_path() / "share" / "vantrel", ownFolder};
    // A private program of the installation (the scan helper, in lib/vantrel
    // or lib/TRIPLE/vantrel) finds the installation's data folder above it.
    if (ownFolder.filename() == "vantrel") {
        // Example: /usr/lib/x86_64-linux-gnu/vantrel/helper adds /usr/lib/share/vantrel and
        // /usr/share/vantrel, while /usr/lib/vantrel/helper adds /usr/share/vantrel and
        // /share/vantrel.
        const fs::path lib = ownFolder.parent_path();
        folders.push_back(lib.parent_path() / "share" / "vantrel");
        folders.push_back(lib.parent_path().parent_path() / "share" / "vantrel");
    }
    // The program's own folder and its data folder act as the main bundle.
    for (const auto& folder : folders) {
        // The data folder is tried before the program's own folder, so a table there wins.
        if (hasTable(folder)) return open(folder);
    }
    // The core is linked into the program, so its resources sit in the same places.
    std::error_code ec;
    for (const auto& folder : folders) {
        const fs::path candidate = folder / resourceBundleName;
        if (fs::is_directory(candidate, ec)) return open(candidate);
    }
    return std::nullopt;
}

std::optional<std::string> TextBundle::bestLocalisation(const std::vector<std::string>& preferred) const {
    auto has = [&](const std::string& name) {
        return std::find(localisations.begin(), localisations.end(), name) != localisations.end();
    };
    for (const auto& language : preferred)
        if (has(language)) return language;
    // With no preferred match, English comes next, then Base, then the first name in sorted order.
    for (const char* fallback : {"en", "Base"})
        if (has(fallback)) return std::string(fallback);
    if (!localisations.empty()) return localisations.front();
    return std::nullopt;
}

fs::path TextBundle::tablePath(const std::string& localisation) const {
    // The path is only built, not checked, so it may name no file.
    return folder / (localisation + ".lproj") / tableName;
}

}  // namespace vantrel
