#pragma once
#include "ports/OpenFileTools.h"

#include <string>
#include <vector>

namespace vantrel {

// lsof as LsofTools runs it, told to leave alone (-e) the file systems that
// may not answer: lsof looks at every mount point before it scans, and one
// unresponsive network or FUSE mount anywhere would stall every diagnosis.
// Which mounts those are comes from the mount table (MountEntry::isLocal).
//
// lsof run by an ordinary user passes over other users' processes without
// a word and ends as when nothing is open; the answer then says, as lsof
// does elsewhere for files it cannot examine, status 2.
class LinuxOpenFileTools final : public OpenFileTools {
public:
    LinuxOpenFileTools(std::string lsof, std::string base64);
    // `seesEveryProcess` stands for running as root, for tests.
    LinuxOpenFileTools(std::string lsof, std::string base64, bool seesEveryProcess)
        : lsof_(std::move(lsof)), base64_(std::move(base64)), seesEveryProcess_(seesEveryProcess) {}

    CommandResult listOpenFiles(const std::string& mountPath, double timeoutSeconds) const override;
    std::string lsofExecutable() const override { return lsof_; }
    std::string base64Executable() const override { return base64_; }

    // lsof's arguments for one mount point.
    static std::vector<std::string> arguments(const std::string& mountPath);

private:
    std::string lsof_;
    std::string base64_;
    bool seesEveryProcess_;
};

}  // namespace vantrel
