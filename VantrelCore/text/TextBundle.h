#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// The folder whose "<language>.lproj/Vantrel.strings" tables hold the texts.
struct TextBundle {
    std::filesystem::path folder;
    std::vector<std::string> localisations;  // "en", "fr", ... (folder names without ".lproj")
    std::optional<std::string> displayName;  // CFBundleDisplayName of its Info.plist

    static constexpr const char* resourceBundleName = "Vantrel_VantrelCore.bundle";
    static constexpr const char* tableName = "Vantrel.strings";

    // The program's own folder holds a table; otherwise the first of its data
    // folder, its own folder that holds the resource bundle. Nothing when none does.
    static std::optional<TextBundle> locate(const std::filesystem::path& executable);
    static TextBundle open(const std::filesystem::path& folder);

    // The localisation that best matches `preferred` (most preferred first).
    std::optional<std::string> bestLocalisation(const std::vector<std::string>& preferred) const;
    std::filesystem::path tablePath(const std::string& localisation) const;
};

}  // namespace vantrel
