#pragma once
// The desktops' indexers keep their per-user settings in two forms: GNOME's
// Tracker in GSettings (read through `gsettings`, whose values are GVariant
// text) and KDE's Baloo in the KConfig file `baloofilerc`. These read and
// edit them without trusting a byte of either.

#include "records/IndexingDecider.h"

#include <optional>
#include <string>
#include <vector>

namespace vantrel::IndexerSettings {

// A GVariant string array as `gsettings` prints it (['a', "b'c"], @as []);
// nothing when the text is anything else.
std::optional<std::vector<std::string>> stringArray(const std::string& text);

// Tracker's settings that decide whether it indexes a drive.
struct Tracker {
    bool indexRemovableDevices = false;
    std::vector<std::string> recursiveFolders;  // as written: "$HOME", "&DOCUMENTS", absolute paths
    std::vector<std::string> singleFolders;
    std::vector<std::string> markers;  // ignored-directories-with-content
};

// `gsettings list-recursively SCHEMA` output; nothing when a key is missing
// or a value does not read.
std::optional<Tracker> tracker(const std::string& listing);

// The names of `markers` that can only ever name an entry inside a folder:
// no slash, not "." or "..", no NUL, not empty.
std::vector<std::string> safeMarkers(const std::vector<std::string>& markers);

// Whether Tracker indexes the folder at `path` (without looking for
// markers): it is one of Tracker's places (a folder named in its settings,
// or any drive when it indexes removable devices), a place lies on it, or a
// recursive place above it reaches it. Tracker never goes from a place into
// a file system mounted below it, so a place above a mount point (`mountRoot`)
// does not reach it. "$HOME" and the "&NAME" special folders stand for `home`
// and folders inside it. (Tracker 3.4, checked against the real miner.)
bool trackerCovers(const Tracker& settings, const std::string& home, const std::string& path, bool mountRoot);

// Whether a marker at `path` keeps Tracker away from it. Tracker looks for
// its markers in the folders it meets inside one of its places, never in a
// place itself: only a folder that a place above reaches, with no place of
// its own at it or on it, can be kept out so. A mounted drive never can.
bool trackerObeysMarker(const Tracker& settings, const std::string& home, const std::string& path, bool mountRoot);

// Baloo's settings (group [General] and [Basic Settings] of baloofilerc).
struct Baloo {
    bool enabled = true;
    std::vector<std::string> folders;         // expanded, each without a trailing slash
    std::vector<std::string> excludeFolders;  // likewise
};

// Reads baloofilerc; an absent file (empty text) gives Baloo's defaults.
// Nothing when the text is not the KConfig form.
std::optional<Baloo> baloo(const std::string& text, const std::string& home);

// Whether Baloo indexes `mountPath`: the longest folder of either list that
// holds it decides.
bool balooCovers(const Baloo& settings, const std::string& mountPath);

// baloofilerc with `mountPath` excluded (disabled) or included, every other
// line kept as it was; nothing when the text is not the KConfig form.
std::optional<std::string> balooSwitched(const std::string& text, const std::string& home, const std::string& mountPath,
                                         bool disabled);

// The indexers set up for this user: each one installed or not, and its
// settings, nothing where they do not read.
struct Indexers {
    bool trackerInstalled = false;
    std::optional<Tracker> tracker;
    bool balooInstalled = false;
    std::optional<Baloo> baloo;
};

// Whose settings decide, where the switch cannot.
enum class SettingsOf { none, tracker, baloo };

struct Decision {
    IndexingDecider decider = IndexingDecider::driveSwitch;
    SettingsOf settingsOf = SettingsOf::none;
    bool operator==(const Decision&) const = default;
};

// Whether the per-drive switch can change indexing of the folder at `path`
// (a file system's root when `mountRoot`), by the same rules the switch
// follows, or which setting decides: the switch works where Tracker heeds a
// marker there, or where Tracker does not index it and Baloo, switched on,
// reads its folder lists. Tracker indexing a drive that is, or holds, one of
// its places cannot be switched off; Tracker leaving it out cannot be
// switched on unless Baloo can.
Decision decide(const Indexers& indexers, const std::string& home, const std::string& path, bool mountRoot);

}  // namespace vantrel::IndexerSettings
