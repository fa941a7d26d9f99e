#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// What udev recorded of block devices: the properties its rules and its
// probe of each file system set. Any user may read them, where reading the
// device itself takes the rights of the "disk" group.
class UdevDatabase {
public:
    // Whether udev runs here (its daemon's control socket is there).
    static bool running();
    // The values of `keys` that udev recorded for the block device `sysname`
    // ("sdb1"); empty when udev does not run or has not finished with it.
    static std::map<std::string, std::string> properties(const std::string& sysname,
                                                         const std::vector<std::string>& keys);
};

// udev writes the bytes of a value that are unsafe in its database (spaces,
// quotes, backslashes, bytes that are not UTF-8) as "\xNN"; this gives the
// bytes back. A backslash not followed by "x" and two hex digits stays.
std::string decodeUdevValue(std::string_view encoded);

}  // namespace vantrel
