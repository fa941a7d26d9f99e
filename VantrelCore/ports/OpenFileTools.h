#pragma once
#include "commands/CommandResult.h"

#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// What a search of a whole drive found, where the platform can search one.
struct DriveFileScan {
    // lsof's fields, status and time-out as listOpenFiles gives them; every
    // file in it lies on the drive, whatever its name.
    CommandResult result;
    // What else uses the drive, each in a few words ("the loop device
    // /dev/loop7 mounted at /mnt/image (its image /media/me/STICK/a.img)").
    std::vector<std::string> users;
    // Processes exist that the search cannot list at all (it runs in a
    // process namespace of its own).
    bool otherProcessesUnseen = false;
};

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

    // Everything that holds the whole disk `wholeDisk`, whose volumes are
    // mounted at `mountPaths`, found the way its ejection looks: so that
    // whatever would refuse the ejection is listed. Nothing where the
    // platform has no such search; the volumes are then scanned one by one.
    virtual std::optional<DriveFileScan> listDriveFiles(const std::string& wholeDisk,
                                                        const std::vector<std::string>& mountPaths,
                                                        double timeoutSeconds) const {
        (void)wholeDisk;
        (void)mountPaths;
        (void)timeoutSeconds;
        return std::nullopt;
    }
    virtual std::string lsofExecutable() const = 0;
    virtual std::string base64Executable() const = 0;
};

}  // namespace vantrel
