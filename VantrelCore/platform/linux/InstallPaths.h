#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::InstallPaths {

// The folder of the running program itself, whatever path started it.
std::optional<std::filesystem::path> programFolder();

// Where a program keeps its private files (the application module, the
// administrator's scan helper): beside it in a build, and in the library
// folder of its installation (lib/vantrel, or lib/TRIPLE/vantrel where the
// installation is multiarch, as a Debian package's is). Never the working
// folder or one named by the environment.
std::vector<std::filesystem::path> privateFolders(const std::filesystem::path& programFolder);

// The first regular file `name` in those folders.
std::optional<std::filesystem::path> privateFile(const std::filesystem::path& programFolder, const std::string& name);

}  // namespace vantrel::InstallPaths
