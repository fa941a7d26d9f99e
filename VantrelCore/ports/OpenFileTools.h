#pragma once
#include "commands/CommandResult.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vantrel {

// A drive whose holders are sought: its whole disk, and where its volumes
// are mounted here.
struct DriveQuery {
    std::string wholeDisk;
    std::vector<std::string> mountPaths;
};

// Something that uses a drive without being a file a process holds open (a
// loop device whose image lies on it, an overlay with a layer on it, a swap
// file, a mount of it in another mount namespace): a localisation key and
// its arguments, so that it is told in the user's language.
struct DriveUse {
    std::string key;
    std::vector<std::string> arguments;

    bool operator==(const DriveUse&) const = default;
};

// What holds one drive.
struct DriveHolders {
    // lsof's fields (-F0pcufatns) for every file found on the drive, whatever
    // name it is reached by; the status and time-out as the search ended
    // (status 2: some process could not be looked into).
    CommandResult result;
    std::vector<DriveUse> uses;
    // Processes exist that the search cannot list at all (it runs in a
    // process namespace of its own).
    bool otherProcessesUnseen = false;
    // How many answers the fields join: a file may then be told more than once.
    std::size_t parts = 1;

    // The answers of lsof for each of a drive's volumes, joined: the fields
    // one after the other, the worst status, a time-out if any timed out.
    static DriveHolders joined(std::vector<CommandResult> volumeAnswers);
};

// Finding what holds drives, and the tools named in administrator command
// lines (lsof and the encoder used around it).
class OpenFileTools {
public:
    virtual ~OpenFileTools() = default;
    // What holds each of `drives`, one answer each, in order: everything its
    // ejection would be refused for, where the platform can search a whole
    // drive (one look at every process for all of them), else what
    // `lsof -n -P -F0pcufatns +f -- MOUNT` gives for each of its volumes.
    // The time limit holds for all of them together.
    virtual std::vector<DriveHolders> holdersOf(const std::vector<DriveQuery>& drives,
                                                double timeoutSeconds) const = 0;
    virtual std::string lsofExecutable() const = 0;
    virtual std::string base64Executable() const = 0;
};

}  // namespace vantrel
