#include "platform/macos/LsofTools.h"

#include "commands/CommandRunner.h"

namespace vantrel {

CommandResult LsofTools::listOpenFiles(const std::string& mountPath, double timeoutSeconds) const {
    return CommandRunner::run(lsof_, {"-n", "-P", "-F0pcufatns", "+f", "--", mountPath}, timeoutSeconds);
}

}  // namespace vantrel
