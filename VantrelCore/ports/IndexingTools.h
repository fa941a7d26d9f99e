#pragma once
#include "commands/CommandResult.h"
#include "records/IndexingDecider.h"
#include "records/MountedVolume.h"

#include <optional>
#include <string>

namespace vantrel {

// The fixed words of the administrator line that switches indexing: each
// reads or changes the state of the file system at the path that follows it.
struct IndexingCommands {
    std::string deviceNumberRead;  // prints the device number, as "/usr/bin/stat -f '%d'"
    std::string uuidRead;          // describes the volume, as "/usr/sbin/diskutil info -plist"
    std::string uuidExtract;       // filters that description down to the UUID
    std::string switchTool;        // followed by "on" or "off" and the path, as "/usr/bin/mdutil -i"
};

// The search indexer's rows of the tool table.
class IndexingTools {
public:
    virtual ~IndexingTools() = default;

    // The indexer's report on the volume at `path` ("mdutil -s"), whatever
    // its status. A tool that cannot be started throws std::system_error.
    virtual CommandResult status(const std::string& path, double timeoutSeconds) const = 0;

    // The words of the switch line; nothing where this platform has no
    // indexer that can be switched per volume.
    virtual std::optional<IndexingCommands> switchCommands() const = 0;

    // Whether an indexer is set up for this user at all.
    virtual bool present() const { return true; }

    // Where the indexer reads the user's own settings, switches indexing of
    // `volume` for this user alone, without administrator rights, and
    // answers true; false where only the administrator line can. Failures
    // throw VantrelError with a localised text.
    virtual bool switchForUser(const MountedVolume& /*volume*/, bool /*disabled*/) const { return false; }

    // Whether the switch can change indexing of the volume at `path`, or
    // which of the indexer's own settings decides it and where that is
    // changed. Where the switch works for every volume: the switch.
    virtual IndexingControl control(const std::string& /*path*/, double /*timeoutSeconds*/) const { return {}; }
};

}  // namespace vantrel
