#pragma once
#include "ports/OpenFileTools.h"

#include <string>
#include <vector>

namespace vantrel {

// lsof as LsofTools runs it, told to leave alone (-e) the file systems that
// may not answer: lsof looks at every mount point before it scans, and one
// unresponsive network or FUSE mount anywhere would stall every diagnosis.
// Which mounts those are comes from the mount table (MountRecord::isLocal).
class LinuxOpenFileTools final : public OpenFileTools {
public:
    LinuxOpenFileTools(std::string lsof, std::string base64) : lsof_(std::move(lsof)), base64_(std::move(base64)) {}

    CommandResult listOpenFiles(const std::string& mountPath, double timeoutSeconds) const override;
    std::string lsofExecutable() const override { return lsof_; }
    std::string base64Executable() const override { return base64_; }

    // lsof's arguments for one mount point.
    static std::vector<std::string> arguments(const std::string& mountPath);

private:
    std::string lsof_;
    std::string base64_;
};

}  // namespace vantrel
