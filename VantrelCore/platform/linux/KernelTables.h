#pragma once
// The parts of the kernel's text tables that DriveUsers reads: the file
// names of /proc/swaps and the layers an overlay names in its options.
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::kernel {

// A name as the kernel writes it in its tables, with "\ooo" for a space, a
// tab, a line feed, a backslash (and, in options, a comma), given back.
std::string unescapedOctal(std::string_view text);

// The layers an overlay names in its options ("lowerdir=/a:/b,upperdir=/c").
std::vector<std::string> overlayLayers(const std::string& options);

// The swap files /proc/swaps lists (its swap partitions left out), each
// name unescaped, a removed file's " (deleted)" still on it.
std::vector<std::string> swapFiles(std::string_view swaps);

}  // namespace vantrel::kernel
