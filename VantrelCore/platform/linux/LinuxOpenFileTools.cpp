#include "platform/linux/LinuxOpenFileTools.h"

#include "commands/CommandRunner.h"
#include "platform/linux/MountTable.h"
#include "platform/linux/ProcOpenFiles.h"

#include <unistd.h>

namespace vantrel {

LinuxOpenFileTools::LinuxOpenFileTools(std::string lsof, std::string base64)
    : LinuxOpenFileTools(std::move(lsof), std::move(base64), ::geteuid() == 0) {}

std::vector<std::string> LinuxOpenFileTools::arguments(const std::string& mountPath) {
    std::vector<std::string> out{"-n", "-P", "-F0pcufatns"};
    const std::shared_ptr<const MountTable> mounts = MountTable::current();
    for (const auto& mount : mounts->entries()) {
        if (mount.isLocal()) continue;
        out.push_back("-e");
        out.push_back(mount.target);
    }
    for (const char* last : {"+f", "--"}) out.emplace_back(last);
    out.push_back(mountPath);
    return out;
}

CommandResult LinuxOpenFileTools::listOpenFiles(const std::string& mountPath, double timeoutSeconds) const {
    if (std::optional<CommandResult> walked = ProcOpenFiles::list(mountPath, timeoutSeconds, procRoot_))
        return std::move(*walked);
    return runLsof(mountPath, timeoutSeconds);
}

CommandResult LinuxOpenFileTools::runLsof(const std::string& mountPath, double timeoutSeconds) const {
    CommandResult r = CommandRunner::run(lsof_, arguments(mountPath), timeoutSeconds);
    if (!seesEveryProcess_ && !r.timedOut && r.status < 2) r.status = 2;
    return r;
}

}  // namespace vantrel
