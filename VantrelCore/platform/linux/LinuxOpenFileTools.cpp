#include "platform/linux/LinuxOpenFileTools.h"

#include "commands/CommandRunner.h"
#include "platform/linux/MountView.h"

namespace vantrel {

std::vector<std::string> LinuxOpenFileTools::arguments(const std::string& mountPath) {
    std::vector<std::string> out{"-n", "-P", "-F0pcufatns"};
    const std::shared_ptr<const MountView> mounts = MountView::current();
    for (const auto& mount : mounts->mounts()) {
        if (mount.isLocal()) continue;
        out.push_back("-e");
        out.push_back(mount.target);
    }
    for (const char* last : {"+f", "--"}) out.emplace_back(last);
    out.push_back(mountPath);
    return out;
}

CommandResult LinuxOpenFileTools::listOpenFiles(const std::string& mountPath, double timeoutSeconds) const {
    return CommandRunner::run(lsof_, arguments(mountPath), timeoutSeconds);
}

}  // namespace vantrel
