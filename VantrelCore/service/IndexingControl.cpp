#include "catalog/DiskCatalog.h"
#include "commands/CommandRunner.h"
#include "commands/ScriptQuoting.h"
#include "ports/AdministratorShell.h"
#include "ports/IndexingTools.h"
#include "service/DiskService.h"
#include "text/VantrelError.h"

#include <string>

namespace vantrel::DiskService {
namespace {

// Two guards, then the switch: the shell switches only while the path
// still leads to the file system (device number) and the volume (UUID) that
// were validated. Every variable part is one quoted word.
std::string switchLine(const IndexingCommands& words, const MountedVolume& volume, bool disabled) {
    const std::string path = ScriptQuoting::shell(volume.path);
    std::string line;
    line += "test \"$(" + words.deviceNumberRead + " ";
    line += path;
    line += ")\" = ";
    line += ScriptQuoting::shell(std::to_string(volume.deviceNumber));
    line += " && ";
    line += "test \"$(" + words.uuidRead + " ";
    line += path;
    line += " | " + words.uuidExtract + ")\" = ";
    line += ScriptQuoting::shell(volume.uuid);
    line += " && " + words.switchTool + " ";
    line += disabled ? "off " : "on ";
    line += path;
    return line;
}

}  // namespace

SpotlightStatus spotlightStatus(const SystemPorts& ports, const MountedVolume& volume) {
    if (!ports.indexing.present()) return SpotlightStatus::absent;
    // Whatever the status, and after a time-out too: only the words count.
    const std::string text = ports.indexing.status(volume.path, spotlightStatusTimeoutSeconds).text();
    if (text.find("Indexing enabled") != std::string::npos) return SpotlightStatus::enabled;
    if (text.find("Indexing disabled") != std::string::npos) return SpotlightStatus::disabled;
    if (text.find("Indexing and searching disabled") != std::string::npos) return SpotlightStatus::disabled;
    return SpotlightStatus::unavailable;
}

IndexingControl indexingControl(const SystemPorts& ports, const MountedVolume& volume) {
    if (!ports.indexing.present()) return {IndexingDecider::noIndexer, {}};
    return ports.indexing.control(volume.path, spotlightStatusTimeoutSeconds);
}

SpotlightStatus setSpotlight(const SystemPorts& ports, const Drive& drive, bool disabled) {
    const Drive current = DiskCatalog::validate(ports, drive);
    if (current.volumes.size() != 1) throw VantrelError::key("spotlight.choosePartition");
    const MountedVolume& volume = current.volumes.front();
    if (volume.readOnly || volume.uuid.empty()) throw VantrelError::key("spotlight.cannotChange");
    // An indexer that reads the user's own settings is switched there, with
    // no prompt; otherwise the administrator line, and a platform whose
    // indexer cannot be switched says so before any prompt.
    if (!ports.indexing.switchForUser(volume, disabled)) {
        const std::optional<IndexingCommands> words = ports.indexing.switchCommands();
        if (!words) throw VantrelError::key("spotlight.cannotChange");
        ports.administrator.runPrivileged(switchLine(*words, volume, disabled));
    }

    const SpotlightStatus now = spotlightStatus(ports, volume);
    if (now != (disabled ? SpotlightStatus::disabled : SpotlightStatus::enabled))
        throw VantrelError::key("spotlight.changeUnconfirmed");
    return now;
}

}  // namespace vantrel::DiskService
