#pragma once
// Which program a desktop entry's command line certainly starts. The words
// are run as they stand; two wrappers are read through, and only in shapes
// whose words alone fix what runs: env that only clears or sets variables,
// and the system's sh running exactly `exec "$0"` (or `exec "$0" "$@"` with
// nothing after the program). Any other script is the shell's to read, and
// is not read here.
#include <optional>
#include <string>
#include <vector>

namespace vantrel::desktop {

// The shell line that runs its $0 and nothing else: how an entry names a
// program whose path field codes would spoil.
inline constexpr const char* shellProgram = "/bin/sh";
inline constexpr const char* shellScript = "exec \"$0\"";

// The path, as the session finds it, of the program that `words` (an Exec
// line split into words, its field codes expanded) certainly starts with no
// arguments. Nothing when it passes arguments or when what it starts cannot
// be told from the words alone.
std::optional<std::string> programStarted(const std::vector<std::string>& words);

// Whether two paths name the same file.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace vantrel::desktop
