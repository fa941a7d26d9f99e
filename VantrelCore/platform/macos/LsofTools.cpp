/*
 * Finds what holds each queried drive by running lsof once per mounted volume and joining that
 * drive's runs into a single answer.
 */
#include "platform/macos/LsofTools.h"

#include "commands/CommandRunner.h"

namespace vantrel {

std::vector<DriveHolders> LsofTools::holdersOf(const std::vector<DriveQuery>& drives, double timeoutSeconds) const {
    std::vector<DriveHolders> answers;
    for (const auto& drive : drives) {
        std::vector<CommandResult> volumes;
        // A drive without mount paths joins zero runs.
        for (const auto& path : drive.mountPaths)
            volumes.push_back(CommandRunner::run(lsof_, {"-n", "-P", "-F0pcufatns", "+f", "--", path}, timeoutSeconds));
        answers.push_back(DriveHolders::joined(std::move(volumes)));
    }
    return answers;
}

}  // namespace vantrel
