#include "platform/linux/LinuxIndexing.h"

#include "commands/CommandRunner.h"
#include "platform/linux/Descriptor.h"
#include "platform/linux/IndexerSettings.h"
#include "platform/linux/OutputFiles.h"
#include "platform/linux/TimeLimitedCalls.h"
#include "text/L10n.h"
#include "text/VantrelError.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <variant>
#include <cstdlib>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

// Debian keeps libraries and their private programs in a folder named by the
// architecture triple; the build says which one this is.
#ifndef VANTREL_LIBRARY_ARCHITECTURE
#define VANTREL_LIBRARY_ARCHITECTURE "x86_64-linux-gnu"
#endif

namespace vantrel {
namespace {

constexpr double settingsTimeoutSeconds = 5;
constexpr off_t largestConfig = 1 << 20;
// The marker this program writes, when Tracker's list names it.
constexpr const char* ownMarker = ".trackerignore";

bool runnable(const std::vector<std::string>& programs) {
    for (const auto& program : programs)
        if (::access(program.c_str(), X_OK) == 0) return true;
    return false;
}

// Tracker as this user has it: not installed, installed with settings that
// could not be read (a missing schema, an answer that does not parse), or
// its settings.
struct TrackerView {
    bool installed = false;
    std::optional<IndexerSettings::Tracker> settings;
};

TrackerView readTracker(const IndexerSetup& setup) {
    TrackerView view;
    view.installed = runnable(setup.trackerPrograms);
    if (!view.installed || !setup.trackerSettings) return view;
    try {
        const CommandResult answer = setup.trackerSettings();
        if (answer.status == 0 && !answer.timedOut) view.settings = IndexerSettings::tracker(answer.output);
    } catch (const std::exception&) {
        // gsettings missing: the state is unknown, as with a missing schema.
    }
    return view;
}

// baloofilerc as it is: absent (Baloo's defaults), its text, or unreadable
// (a link, not a regular file, too large, not KConfig).
struct BalooView {
    bool installed = false;
    bool readable = false;
    std::string text;
    mode_t mode = 0600;
    std::optional<IndexerSettings::Baloo> settings;
};

constexpr const char* balooName = "baloofilerc";

BalooView readBaloo(const IndexerSetup& setup) {
    BalooView view;
    view.installed = runnable(setup.balooPrograms);
    if (!view.installed) return view;
    // The folder is reached as the autostart entry's is: a folder or link of
    // someone else's on the way (root with a user's HOME) could lead the
    // file anywhere, so the settings then read as unknown and are never written.
    std::optional<files::Folder> folder;
    try {
        folder = files::openOwnFolder(setup.configHome, false);
    } catch (const std::exception&) {
        return view;
    }
    Descriptor file(folder ? ::openat(folder->fd(), balooName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1);
    if (!folder) errno = ENOENT;
    if (file.get() < 0) {
        if (errno != ENOENT) return view;  // a link (O_NOFOLLOW), or not ours to read
    } else {
        struct stat info {};
        if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > largestConfig) return view;
        view.mode = info.st_mode & 07777;
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return view;
            if (n == 0) break;
            view.text.append(buffer, static_cast<size_t>(n));
            if (view.text.size() > static_cast<size_t>(largestConfig)) return view;
        }
        view.readable = true;
    }
    view.settings = IndexerSettings::baloo(view.text, setup.home);
    view.readable = view.settings.has_value();
    return view;
}

// The markers present at the root of the folder `root` refers to.
std::vector<std::string> markersPresent(int root, const IndexerSettings::Tracker& settings) {
    std::vector<std::string> present;
    for (const auto& name : IndexerSettings::safeMarkers(settings.markers)) {
        struct stat info {};
        if (::fstatat(root, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) present.push_back(name);
    }
    return present;
}

std::string markerToWrite(const IndexerSettings::Tracker& settings) {
    const auto names = IndexerSettings::safeMarkers(settings.markers);
    for (const auto& name : names)
        if (name == ownMarker) return name;
    return names.empty() ? std::string() : names.front();
}

// Whether the folder open as `root` is the root of a mounted file system:
// as the kernel tells it, or else by its parent lying on another one.
bool isMountRoot(int root) {
    struct statx sx {};
    if (::statx(root, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE, &sx) == 0 &&
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    struct stat self {}, parent {};
    return ::fstat(root, &self) == 0 && ::fstatat(root, "..", &parent, 0) == 0 &&
           (self.st_dev != parent.st_dev || self.st_ino == parent.st_ino);
}

enum class State { enabled, disabled, unknown };

// Whether the two indexers index the folder at `path` (open as `root`).
State stateOf(const TrackerView& tracker, const BalooView& baloo, const IndexerSetup& setup, int root,
              const std::string& path) {
    bool unknown = false;
    if (tracker.installed) {
        if (!tracker.settings || root < 0) {
            unknown = true;
        } else {
            const bool mountRoot = isMountRoot(root);
            if (IndexerSettings::trackerCovers(*tracker.settings, setup.home, path, mountRoot) &&
                (!IndexerSettings::trackerObeysMarker(*tracker.settings, setup.home, path, mountRoot) ||
                 markersPresent(root, *tracker.settings).empty()))
                return State::enabled;
        }
    }
    if (baloo.installed) {
        if (!baloo.settings)
            unknown = true;
        else if (IndexerSettings::balooCovers(*baloo.settings, path))
            return State::enabled;
    }
    return unknown ? State::unknown : State::disabled;
}

[[noreturn]] void failWith(const char* key) { throw VantrelError::key(key); }

void writeMarker(int root, const std::string& name) {
    Descriptor marker(::openat(root, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (marker.get() < 0 && errno == EEXIST) return;
    if (marker.get() < 0 && (errno == ENOSPC || errno == EDQUOT)) failWith("spotlight.driveFull");
    if (marker.get() < 0) failWith("spotlight.cannotChange");
    if (::fsync(marker.get()) != 0 && (errno == ENOSPC || errno == EDQUOT)) failWith("spotlight.driveFull");
    ::fsync(root);
}

void removeMarker(int root, const std::string& name) {
    // Never a folder, and a link is removed as the link.
    if (::unlinkat(root, name.c_str(), 0) != 0 && errno != ENOENT) failWith("spotlight.cannotChange");
    ::fsync(root);
}

// Writes baloofilerc anew beside the old one and renames it over, so a
// reader sees the old or the new file, never half of one; only in a folder
// of this user's own (or root's) all the way from /.
void replaceBalooFile(const IndexerSetup& setup, const std::string& text, mode_t mode) {
    try {
        const std::optional<files::Folder> folder = files::openOwnFolder(setup.configHome, true);
        if (!folder) failWith("spotlight.cannotChange");
        files::replace(*folder, balooName, text, mode);
    } catch (const VantrelError&) {
        throw;
    } catch (const std::exception&) {
        failWith("spotlight.cannotChange");
    }
}

}  // namespace

IndexerSetup IndexerSetup::forThisUser() {
    IndexerSetup setup;
    const char* home = std::getenv("HOME");
    setup.home = home && *home ? home : "/";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    setup.configHome = config && *config == '/' ? config : setup.home + "/.config";
    setup.trackerPrograms = {"/usr/libexec/tracker-miner-fs-3", "/usr/libexec/localsearch-3"};
    setup.trackerSettingsPrograms = {{{"/usr/bin/gnome-control-center", "search"}, {}}};
    // Plasma's settings open a page only where its module is installed
    // (Debian's plasma-desktop; Qt 5 in Debian 12, Qt 6 later).
    const std::vector<std::string> balooPage{
        "/usr/lib/" VANTREL_LIBRARY_ARCHITECTURE "/qt5/plugins/plasma/kcms/systemsettings/kcm_baloofile.so",
        "/usr/lib/" VANTREL_LIBRARY_ARCHITECTURE "/qt6/plugins/plasma/kcms/systemsettings/kcm_baloofile.so"};
    setup.balooSettingsPrograms = {{{"/usr/bin/systemsettings", "kcm_baloofile"}, balooPage},
                                   {{"/usr/bin/systemsettings5", "kcm_baloofile"}, balooPage}};
    setup.balooPrograms = {"/usr/bin/baloo_file", "/usr/lib/" VANTREL_LIBRARY_ARCHITECTURE "/libexec/baloo_file",
                           "/usr/lib/" VANTREL_LIBRARY_ARCHITECTURE "/libexec/kf6/baloo_file",
                           "/usr/libexec/baloo_file"};
    // The tool rather than GIO in this process: GIO ends the process on a
    // schema that is not installed, and the tool modes stay free of GLib.
    setup.trackerSettings = [] {
        return CommandRunner::run("/usr/bin/gsettings", {"list-recursively", "org.freedesktop.Tracker3.Miner.Files"},
                                  settingsTimeoutSeconds);
    };
    return setup;
}

LinuxIndexingTools::LinuxIndexingTools(IndexerSetup setup) : setup(std::move(setup)) {}

bool LinuxIndexingTools::present() const {
    return runnable(setup.trackerPrograms) || runnable(setup.balooPrograms);
}

namespace {

// The switch itself, for this user's indexers as `setup` has them.
bool switchOnDrive(const IndexerSetup& setup, const MountedVolume& volume, bool disabled) {
    const TrackerView tracker = readTracker(setup);
    const BalooView baloo = readBaloo(setup);
    if (!tracker.installed && !baloo.installed) failWith("spotlight.cannotChange");
    // Nothing is changed unless every indexer's settings read.
    if ((tracker.installed && !tracker.settings) || (baloo.installed && !baloo.settings))
        failWith("spotlight.settingsUnreadable");

    // The path must still lead to the file system that was validated.
    Descriptor root(::open(volume.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (root.get() < 0 || ::fstat(root.get(), &info) != 0 || static_cast<std::uint64_t>(info.st_dev) != volume.deviceNumber)
        failWith("drive.removedOrChanged");

    const bool mountRoot = isMountRoot(root.get());
    std::optional<std::string> balooText;
    if (baloo.installed) {
        balooText = IndexerSettings::balooSwitched(baloo.text, setup.home, volume.path, disabled);
        if (!balooText) failWith("spotlight.cannotChange");
    }
    if (tracker.installed) {
        const bool covered = IndexerSettings::trackerCovers(*tracker.settings, setup.home, volume.path, mountRoot);
        const bool obeys = IndexerSettings::trackerObeysMarker(*tracker.settings, setup.home, volume.path, mountRoot);
        // A drive that is a place of Tracker's own, or holds one, is indexed
        // whatever its root holds: only Tracker's own settings leave it out.
        if (disabled && covered && !obeys) failWith("spotlight.indexerPlace");
        const auto present = markersPresent(root.get(), *tracker.settings);
        if (disabled) {
            // Written only where Tracker heeds it: elsewhere it would be a
            // file on the user's drive that changes nothing.
            const std::string marker = markerToWrite(*tracker.settings);
            if (covered && marker.empty()) failWith("spotlight.cannotChange");
            if (covered && present.empty()) writeMarker(root.get(), marker);
        } else {
            // Only the marker this program writes goes; another one (a
            // phone's ".nomedia", a repository) is the user's, and stays,
            // which keeps Tracker out where it heeds markers.
            const std::string own = markerToWrite(*tracker.settings);
            if (covered && obeys)
                for (const auto& name : present)
                    if (name != own) throw VantrelError::message(L10n::text("spotlight.otherMarker", {name}));
            for (const auto& name : present)
                if (name == own) removeMarker(root.get(), name);
        }
    }
    if (balooText && *balooText != baloo.text) replaceBalooFile(setup, *balooText, baloo.mode);

    // Tracker set to leave removable drives alone indexes this one only if
    // told to in its own settings; say so rather than "not confirmed".
    if (!disabled && tracker.installed &&
        !IndexerSettings::trackerCovers(*tracker.settings, setup.home, volume.path, mountRoot) &&
        stateOf(tracker, readBaloo(setup), setup, root.get(), volume.path) != State::enabled)
        failWith("spotlight.removableDevicesOff");
    return true;
}

}  // namespace

namespace {

// The drive's root and its markers are looked at on a worker under a time
// limit: the drive may be served by a daemon (ntfs-3g) that stopped
// answering, and the page would wait on it for good.
const TimeLimitedCalls& driveCalls() {
    static const TimeLimitedCalls calls;
    return calls;
}

std::chrono::milliseconds limitOf(double seconds) {
    return std::chrono::milliseconds(static_cast<long>(std::max(seconds, 0.0) * 1000));
}

}  // namespace

CommandResult LinuxIndexingTools::status(const std::string& path, double timeoutSeconds) const {
    const IndexerSetup own = setup;
    const std::optional<State> state = driveCalls().value<State>(
        [own, path] {
            // O_PATH: opening it asks nothing of the file system.
            Descriptor root(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            return stateOf(readTracker(own), readBaloo(own), own, root.get(), path);
        },
        limitOf(timeoutSeconds));
    if (!state) return CommandResult{1, "", "", true};
    switch (*state) {
    case State::enabled: return CommandResult{0, "Indexing enabled.\n", "", false};
    case State::disabled: return CommandResult{0, "Indexing disabled.\n", "", false};
    case State::unknown: break;
    }
    // None of the indexer's state words, so the state reads as unknown.
    return CommandResult{1, "", "The indexer's settings could not be read.\n", false};
}

namespace {

std::vector<std::string> installedCommand(const std::vector<SettingsProgram>& programs) {
    for (const auto& program : programs) {
        if (program.command.empty() || !runnable({program.command.front()})) continue;
        if (!program.needsOneOf.empty() &&
            std::none_of(program.needsOneOf.begin(), program.needsOneOf.end(),
                         [](const std::string& file) { return ::access(file.c_str(), F_OK) == 0; }))
            continue;
        return program.command;
    }
    return {};
}

}  // namespace

IndexingControl LinuxIndexingTools::control(const std::string& path, double timeoutSeconds) const {
    const IndexerSetup own = setup;
    const std::optional<IndexerSettings::Decision> decision = driveCalls().value<IndexerSettings::Decision>(
        [own, path] {
            const TrackerView tracker = readTracker(own);
            const BalooView baloo = readBaloo(own);
            IndexerSettings::Indexers indexers{tracker.installed, tracker.settings, baloo.installed, baloo.settings};
            Descriptor root(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            // A root that does not open leaves Tracker's rule unknown, as in the status.
            if (root.get() < 0 && indexers.trackerInstalled) indexers.tracker.reset();
            return IndexerSettings::decide(indexers, own.home, path, root.get() >= 0 && isMountRoot(root.get()));
        },
        limitOf(timeoutSeconds));
    // Overran: nothing is known, so nothing is offered that could be refused.
    if (!decision) return {IndexingDecider::settingsUnreadable, {}};
    IndexingControl control{decision->decider, {}};
    // Settings that do not read are not mended in a settings program.
    if (decision->decider != IndexingDecider::settingsUnreadable) {
        if (decision->settingsOf == IndexerSettings::SettingsOf::tracker)
            control.settingsCommand = installedCommand(setup.trackerSettingsPrograms);
        if (decision->settingsOf == IndexerSettings::SettingsOf::baloo)
            control.settingsCommand = installedCommand(setup.balooSettingsPrograms);
    }
    return control;
}

bool LinuxIndexingTools::switchForUser(const MountedVolume& volume, bool disabled) const {
    // What the switch throws is carried back from the worker as it was.
    using Outcome = std::variant<bool, std::exception_ptr>;
    const std::optional<Outcome> outcome = driveCalls().value<Outcome>(
        [own = setup, volume, disabled]() -> Outcome {
            try {
                return switchOnDrive(own, volume, disabled);
            } catch (...) {
                return std::current_exception();
            }
        },
        limitOf(switchTimeoutSeconds));
    // Overran: whether it changed anything is not known.
    if (!outcome) failWith("spotlight.changeUnconfirmed");
    if (const auto* error = std::get_if<std::exception_ptr>(&*outcome)) std::rethrow_exception(*error);
    return std::get<bool>(*outcome);
}

LinuxPreviewServices::LinuxPreviewServices() : LinuxPreviewServices(std::set<std::string>{}) {}

LinuxPreviewServices::LinuxPreviewServices(const std::set<std::string>& more)
    : paths{"/usr/lib/" VANTREL_LIBRARY_ARCHITECTURE "/tumbler-1/tumblerd",
            "/usr/libexec/org.gnome.NautilusPreviewer",
            "/usr/bin/gdk-pixbuf-thumbnailer",
            "/usr/bin/totem-video-thumbnailer",
            "/usr/bin/evince-thumbnailer",
            "/usr/bin/ffmpegthumbnailer",
            "/usr/bin/gnome-thumbnail-font",
            "/usr/bin/gsf-office-thumbnailer"} {
    paths.insert(more.begin(), more.end());
}

}  // namespace vantrel
