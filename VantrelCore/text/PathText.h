#pragma once
// Paths as text, before any file system is asked.
#include <string>

namespace vantrel {

// "/media/x/" and "/media/x//" name the folder "/media/x" does; "/" stays.
inline std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace vantrel
