#pragma once
// The desktop's own programs, known by the name of their executable (the last
// component of its path, or the command name, which the kernel cuts to 15
// bytes): the names a user knows them by, and which of them index files.

#include <optional>
#include <string>

namespace vantrel::DesktopPrograms {

// The search indexers of the desktops: GNOME's Tracker 3 (LocalSearch in
// newer releases) and KDE's Baloo, with their extractors.
bool isIndexer(const std::string& name);

// The name a user knows the program by ("Search indexing (Tracker)",
// "Files", "Desktop file access (GVfs)" ...), localised; nothing for a
// program that is not the desktop's own.
std::optional<std::string> friendlyName(const std::string& name);

}  // namespace vantrel::DesktopPrograms
