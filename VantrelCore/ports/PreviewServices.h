#pragma once
#include <set>
#include <string>

namespace vantrel {

// The desktop's file-preview services: programs that hold previewed files
// open, read only, and that the system starts again when they are needed.
class PreviewServices {
public:
    virtual ~PreviewServices() = default;
    // Their full executable paths, compared as exact text.
    virtual const std::set<std::string>& executables() const = 0;
};

}  // namespace vantrel
