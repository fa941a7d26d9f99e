#pragma once
#include "ports/OpenFileTools.h"

#include <string>

namespace vantrel {

// The real lsof and base64 at the paths the platform gives, as macOS has
// them; the open-file scan parses lsof's answer as it stands.
class LsofTools final : public OpenFileTools {
public:
    LsofTools(std::string lsof, std::string base64) : lsof_(std::move(lsof)), base64_(std::move(base64)) {}
    // lsof on each volume of each drive: every file it lists lies on the
    // volume's file system.
    std::vector<DriveHolders> holdersOf(const std::vector<DriveQuery>& drives, double timeoutSeconds) const override;
    std::string lsofExecutable() const override { return lsof_; }
    std::string base64Executable() const override { return base64_; }

private:
    std::string lsof_;
    std::string base64_;
};

}  // namespace vantrel
