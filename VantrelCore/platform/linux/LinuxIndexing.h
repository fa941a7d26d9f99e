#pragma once
#include "ports/IndexingTools.h"
#include "ports/PreviewServices.h"

#include <functional>
#include <string>
#include <vector>

namespace vantrel {

// A desktop's settings program, offered where it is installed: its words
// (a full path, then arguments), and the files of which at least one must
// be there for it to show the right page (none: the program is enough).
struct SettingsProgram {
    std::vector<std::string> command;
    std::vector<std::string> needsOneOf;
};

// Where this user's indexers live: their programs, their settings.
struct IndexerSetup {
    std::string home;        // $HOME
    std::string configHome;  // $XDG_CONFIG_HOME, else home/.config
    std::vector<std::string> trackerPrograms;  // GNOME's Tracker 3 or LocalSearch miner, wherever installed
    std::vector<std::string> balooPrograms;    // KDE's Baloo
    // Tracker's settings as `gsettings list-recursively` prints them.
    std::function<CommandResult()> trackerSettings;
    // Where each indexer's settings are changed, the first installed one
    // offered: GNOME's Search panel, KDE's file search page.
    std::vector<SettingsProgram> trackerSettingsPrograms;
    std::vector<SettingsProgram> balooSettingsPrograms;

    static IndexerSetup forThisUser();
};

// The desktops' own indexers, switched per drive for this user alone (no
// administrator): Tracker skips a folder holding one of its
// `ignored-directories-with-content` markers, so the switch writes or
// removes such a file at the drive's root; Baloo reads its excluded folders
// from ~/.config/baloofilerc, edited beside the old file and renamed over it.
// The status is written in the indexer tool's own words, so the core reads
// it as on any platform.
class LinuxIndexingTools final : public IndexingTools {
public:
    explicit LinuxIndexingTools(IndexerSetup setup = IndexerSetup::forThisUser());

    CommandResult status(const std::string& path, double timeoutSeconds) const override;
    std::optional<IndexingCommands> switchCommands() const override { return std::nullopt; }
    bool present() const override;
    bool switchForUser(const MountedVolume& volume, bool disabled) const override;
    IndexingControl control(const std::string& path, double timeoutSeconds) const override;

    // How long the switch may take before it is said to be unconfirmed.
    static constexpr double switchTimeoutSeconds = 10;

private:
    IndexerSetup setup;
};

// The desktops' preview and thumbnail services, which the desktop starts
// again on demand, so closing one loses nothing: XFCE's thumbnailer daemon,
// GNOME's previewer and the thumbnailers its library runs (often inside
// bwrap, which runs the thumbnailer itself under its own path).
class LinuxPreviewServices final : public PreviewServices {
public:
    LinuxPreviewServices();
    // Also these paths (tests put a stand-in somewhere of their own).
    explicit LinuxPreviewServices(const std::set<std::string>& more);
    const std::set<std::string>& executables() const override { return paths; }

private:
    std::set<std::string> paths;
};

}  // namespace vantrel
