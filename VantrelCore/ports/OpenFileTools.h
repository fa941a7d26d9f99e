#pragma once
#include "commands/CommandResult.h"

#include <string>
#include <vector>

namespace vantrel {

// The open-file tool (lsof) and the encoder used around it in administrator
// command lines.
class OpenFileTools {
public:
    virtual ~OpenFileTools() = default;
    // lsof -n -P -F0pcufatns +f -- MOUNT, as the user.
    virtual CommandResult listOpenFiles(const std::string& mountPath, double timeoutSeconds) const = 0;
    // The same for several mount points, one answer each, in order. Here
    // one after another; a platform that can look at every process once for
    // all of them does so.
    virtual std::vector<CommandResult> listOpenFiles(const std::vector<std::string>& mountPaths,
                                                     double timeoutSeconds) const;
    virtual std::string lsofExecutable() const = 0;
    virtual std::string base64Executable() const = 0;
};

}  // namespace vantrel
