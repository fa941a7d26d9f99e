#pragma once
// What decides whether a drive is indexed: the drive page's own switch, or
// one of the indexer's own settings, which no file on the drive and no
// per-drive list can override. Where a setting decides, a switch would only
// be refused, so none is offered: the page says which setting it is.

#include <vector>

namespace vantrel {

enum class IndexingDecider {
    driveSwitch,         // the switch changes it, for this user
    removableIndexed,    // the indexer takes every removable drive as a place of its own
    removableLeftOut,    // the indexer leaves removable drives out
    indexerPlace,        // the drive is, or holds, a folder the indexer's settings name
    indexerOff,          // the indexer is switched off as a whole
    settingsUnreadable,  // its settings do not read, so nothing is changed
    noIndexer,           // no indexer is set up for this user
};

struct IndexingControl {
    IndexingDecider decider = IndexingDecider::driveSwitch;
    // The desktop's search settings, where that setting is changed: the
    // program's full path, then its arguments, to be started without a
    // shell. Empty where no such program is installed.
    std::vector<std::string> settingsCommand;

    bool operator==(const IndexingControl&) const = default;
};

// The key of the one line that names the deciding setting; nullptr where
// no setting needs naming (the switch, or no indexer, which the status says).
constexpr const char* decidingSettingKey(IndexingDecider decider) {
    switch (decider) {
    case IndexingDecider::removableIndexed: return "spotlight.decidedRemovableIndexed";
    case IndexingDecider::removableLeftOut: return "spotlight.decidedRemovableLeftOut";
    case IndexingDecider::indexerPlace: return "spotlight.decidedPlace";
    case IndexingDecider::indexerOff: return "spotlight.decidedIndexerOff";
    case IndexingDecider::settingsUnreadable: return "spotlight.decidedUnreadable";
    case IndexingDecider::driveSwitch:
    case IndexingDecider::noIndexer: break;
    }
    return nullptr;
}

}  // namespace vantrel
