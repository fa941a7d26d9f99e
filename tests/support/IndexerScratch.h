/*
 * Builds a throwaway tree under /tmp that stands in for a machine's indexing setup: a drive folder
 * whose path and device number fill `volume`, a home with its config folder, and empty
 * owner-executable files for the indexers' programs. `setup()` points an `IndexerSetup` at those
 * paths and, when given a `CommandResult`, makes the Tracker settings query return it; `tools()`
 * wraps that setup, and `state()` reads the status text for the drive. The settings programs are
 * listed whether or not the install calls have created them. `entries()` lets a test see what was
 * written, and the destructor removes the whole tree.
 */
#pragma once
// A scratch folder for the desktops' indexers: a "drive" root, a home with
// its config folder, the indexers' programs and the desktops' settings
// programs as empty executables, and Tracker's settings as `gsettings`
// prints them, answered by the test.

#include "commands/CommandRunner.h"
#include "platform/linux/LinuxIndexing.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::testing {

// `gsettings list-recursively` of Tracker's schema.
inline std::string trackerListing(const std::string& removable, const std::string& markers,
                                  const std::string& recursive = "['&DESKTOP', '&DOCUMENTS']") {
    // Every line is schema, key and value, as `gsettings list-recursively` prints them; the
    // schema's trailing space separates it from the key, e.g.
    // "org.freedesktop.Tracker3.Miner.Files index-removable-devices true".
    const std::string schema = "org.freedesktop.Tracker3.Miner.Files ";
    return schema + "crawling-interval -1\n" + schema + "ignored-directories-with-content " + markers + "\n" + schema +
           "index-recursive-directories " + recursive + "\n" + schema + "index-removable-devices " + removable +
           "\n" + schema + "index-single-directories ['$HOME', '&DOWNLOAD']\n";
}

inline CommandResult gsettings(const std::string& removable,
                               const std::string& markers = "['.trackerignore', '.nomedia']",
                               const std::string& recursive = "['&DESKTOP', '&DOCUMENTS']") {
    // A successful run whose output is the listing, so the code under test reads it as if
    // `gsettings` had answered.
    return CommandResult{0, trackerListing(removable, markers, recursive), "", false};
}

struct IndexerScratch {
    IndexerScratch() {
        // `mkdtemp` replaces the XXXXXX in place, so the pattern must be a writable array; `base`
        // copies the result.
        char pattern[] = "/tmp/vantrel-indexers-XXXXXX";
        base = ::mkdtemp(pattern);
        std::filesystem::create_directories(base / "drive");
        std::filesystem::create_directories(base / "home/.config");
        std::filesystem::create_directories(base / "bin");
        for (const char* program : {"tracker-miner-fs-3", "baloo_file"}) executable(base / "bin" / program);
        // The device number of the drive folder is that of the file system under /tmp; the volume
        // is matched by it and by its path.
        struct stat info {};
        ::stat((base / "drive").c_str(), &info);
        volume.path = (base / "drive").string();
        volume.deviceNumber = static_cast<std::uint64_t>(info.st_dev);
        volume.uuid = "1234";
    }
    ~IndexerScratch() { std::filesystem::remove_all(base); }
    // A copy would remove the same tree a second time.
    IndexerScratch(const IndexerScratch&) = delete;

    // An empty file with only the owner's read, write and execute bits, enough to pass as an
    // installed program; its folder is made first.
    static void executable(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    // The desktops' settings programs as this scratch folder has them: GNOME's
    // at settings/gnome-control-center, KDE's at settings/systemsettings with
    // its page's module at settings/kcm_baloofile.so; installed or not.
    std::vector<SettingsProgram> gnomeSettings() const {
        // GNOME's entry lists no further file, where KDE's lists its module, which must exist too.
        return {{{(base / "settings/gnome-control-center").string(), "search"}, {}}};
    }
    std::vector<SettingsProgram> kdeSettings() const {
        return {{{(base / "settings/systemsettings").string(), "kcm_baloofile"},
                 {(base / "settings/kcm_baloofile.so").string()}}};
    }
    void installGnomeSettings() const { executable(base / "settings/gnome-control-center"); }
    void installKdeSettings(bool module = true) const {
        executable(base / "settings/systemsettings");
        // With `module` false the program exists but its module does not.
        if (module) std::ofstream(base / "settings/kcm_baloofile.so") << "";
    }

    // The setup that sees Tracker answering `gsettings` with `answer`,
    // and/or Baloo.
    IndexerSetup setup(std::optional<CommandResult> tracker, bool baloo) const {
        IndexerSetup setup;
        setup.home = (base / "home").string();
        setup.configHome = (base / "home/.config").string();
        if (tracker) {
            setup.trackerPrograms = {(base / "bin/tracker-miner-fs-3").string()};
            // The lambda keeps its own copy of the answer and returns it on every call.
            setup.trackerSettings = [answer = *tracker] { return answer; };
        }
        if (baloo) setup.balooPrograms = {(base / "bin/baloo_file").string()};
        // Always listed; whether the files exist is decided by the install calls.
        setup.trackerSettingsPrograms = gnomeSettings();
        setup.balooSettingsPrograms = kdeSettings();
        return setup;
    }
    LinuxIndexingTools tools(std::optional<CommandResult> tracker, bool baloo) const {
        return LinuxIndexingTools(setup(std::move(tracker), baloo));
    }
    std::string state(const LinuxIndexingTools& tools) const { return tools.status(volume.path, 10).text(); }
    std::filesystem::path rc() const { return base / "home/.config/baloofilerc"; }
    std::string read(const std::filesystem::path& file) const {
        std::ostringstream out;
        // A missing file yields an empty string.
        out << std::ifstream(file).rdbuf();
        return out.str();
    }
    // Every entry below the scratch folder, but the programs.
    std::set<std::string> entries() const {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(base)) {
            const auto folder = e.path().parent_path();
            // Only direct children of bin and settings are skipped: "bin" itself is listed,
            // "bin/baloo_file" is not.
            if (folder == base / "bin" || folder == base / "settings") continue;
            out.insert(std::filesystem::relative(e.path(), base).string());
        }
        return out;
    }

    std::filesystem::path base;
    MountedVolume volume;
};

}  // namespace vantrel::testing
