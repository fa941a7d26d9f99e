// The desktops' own indexers: their settings read without trusting them, the
// per-drive switch for this user alone (Tracker's marker at the drive's root,
// Baloo's excluded folders), and the desktop programs known by name.

#include "commands/CommandRunner.h"
#include "platform/linux/IndexerSettings.h"
#include "platform/linux/LinuxIndexing.h"
#include "text/DesktopPrograms.h"
#include "records/Diagnosis.h"
#include "text/L10n.h"
#include "Skips.h"

#include "ErrorText.h"
#include "IndexerScratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <set>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using testing::errorOf;

// ---- GSettings' text and Tracker's rules ----

TEST(IndexerSettings, GVariantStringArrays) {
    using Strings = std::vector<std::string>;
    const std::pair<const char*, std::optional<Strings>> cases[] = {
        {"['.trackerignore', '.git', '.hg', '.nomedia']", Strings{".trackerignore", ".git", ".hg", ".nomedia"}},
        {"@as []", Strings{}},
        {"[]", Strings{}},
        {"[\"it's\", 'say \\\"hi\\\"', 'a\\\\b', 'caf\\u00e9']", Strings{"it's", "say \"hi\"", "a\\b", "caf\u00e9"}},
        {"['../../etc', 'a/b']", Strings{"../../etc", "a/b"}},
        {"['unclosed]", std::nullopt},
        {"['a' 'b']", std::nullopt},
        {"['a'] trailing", std::nullopt},
        {"['\\q']", std::nullopt},
        {"true", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(IndexerSettings::stringArray(text), expected) << text;
}

TEST(IndexerSettings, MarkersThatCanOnlyNameAnEntry) {
    // Only names of one entry at a drive's root stay, in their order. Anything with a slash, ".",
    // ".." and the empty name are dropped.
    EXPECT_EQ(IndexerSettings::safeMarkers({".trackerignore", "a/b", "..", ".", "", "../x", "/abs", ".nomedia"}),
              (std::vector<std::string>{".trackerignore", ".nomedia"}));
}

// What decides whether Tracker goes into a drive, marker aside: a folder
// standing for a drive's root, and a drive mounted there.
TEST(IndexerSettings, TrackerCoversADrive) {
    struct Case {
        const char* what;
        // true means a drive is mounted at /media/u/STICK; false means it is a plain folder, which
        // a recursive place above goes into.
        bool mountRoot;
        bool removable;
        std::vector<std::string> recursive, single;
        bool covered;
        bool obeysMarker;  // a marker at the drive's root keeps Tracker away
    };
    // Each case is read with home /home/u and the drive at /media/u/STICK. A single folder covers
    // itself, not a drive below it. "/media/u/STI" and "/media/u/STICKER" show that a place must
    // be the drive, a folder in it or a whole folder above it, not a name sharing its start. The
    // marker is obeyed only where a recursive place above reaches a plain folder.
    const Case cases[] = {
        {"defaults: home and its folders only", true, false, {"&DESKTOP", "&DOCUMENTS"}, {"$HOME", "&DOWNLOAD"},
         false, false},
        {"removable devices indexed: each drive is a place of its own", true, true, {"&DESKTOP"}, {"$HOME"}, true,
         false},
        {"a recursive folder above a folder", false, false, {"/media"}, {}, true, true},
        {"a recursive folder above a mounted drive: not crossed into", true, false, {"/media"}, {}, false, false},
        {"a folder above, and removable devices too", false, true, {"/media"}, {}, true, false},
        {"the drive itself, recursive", true, false, {"/media/u/STICK/"}, {}, true, false},
        {"a folder on the drive, recursive", true, false, {"/media/u/STICK/Docs"}, {}, true, false},
        {"a folder on the folder, below a place above it", false, false, {"/media", "/media/u/STICK/Docs"}, {},
         true, false},
        {"a folder that only begins the same", true, false, {"/media/u/STI", "/media/u/STICKER"}, {}, false, false},
        {"the drive itself, single", true, false, {}, {"/media/u/STICK"}, true, false},
        {"a folder on the drive, single", true, false, {}, {"/media/u/STICK/Docs"}, true, false},
        {"the drive itself, single, inside a recursive one", false, false, {"/media"}, {"/media/u/STICK"}, true,
         false},
        {"a single folder above the drive", false, false, {}, {"/media/u"}, false, false},
    };
    for (const auto& c : cases) {
        // Every case lists .trackerignore as its marker, so only the places and the mount change.
        IndexerSettings::Tracker settings{c.removable, c.recursive, c.single, {".trackerignore"}};
        EXPECT_EQ(IndexerSettings::trackerCovers(settings, "/home/u", "/media/u/STICK", c.mountRoot), c.covered)
            << c.what;
        EXPECT_EQ(IndexerSettings::trackerObeysMarker(settings, "/home/u", "/media/u/STICK", c.mountRoot),
                  c.obeysMarker)
            << c.what;
    }
}

TEST(IndexerSettings, TrackerListing) {
    // The single folders checked below come from the listing the helper writes, besides the two
    // values given.
    const auto read = IndexerSettings::tracker(testing::trackerListing("true", "['.trackerignore', '.git']"));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->indexRemovableDevices);
    EXPECT_EQ(read->markers, (std::vector<std::string>{".trackerignore", ".git"}));
    EXPECT_EQ(read->singleFolders, (std::vector<std::string>{"$HOME", "&DOWNLOAD"}));
    // A boolean that is neither true nor false, an array left open, gsettings' error text and no
    // text at all each make the whole listing unreadable.
    for (const auto& broken : {testing::trackerListing("maybe", "[]"), testing::trackerListing("true", "['open"), std::string("No such schema\n"),
                               std::string()})
        EXPECT_FALSE(IndexerSettings::tracker(broken)) << broken;
}

// ---- Baloo's file ----

TEST(IndexerSettings, BalooReadsItsLists) {
    // Keys marked [$e] are expanded against the home folder given, and trailing slashes are
    // dropped, as the expected lists show.
    const std::string text =
        "[General]\ndbVersion=2\nexclude folders[$e]=$HOME/.cache/,/media/u/OLD/\nfolders[$e]=$HOME/,/media/u/"
        "PHOTOS/\n\n[Basic Settings]\nIndexing-Enabled=true\n";
    const auto read = IndexerSettings::baloo(text, "/home/u");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->folders, (std::vector<std::string>{"/home/u", "/media/u/PHOTOS"}));
    EXPECT_EQ(read->excludeFolders, (std::vector<std::string>{"/home/u/.cache", "/media/u/OLD"}));
    // Covered means at or below a listed folder and in no excluded one.
    EXPECT_TRUE(IndexerSettings::balooCovers(*read, "/media/u/PHOTOS"));
    EXPECT_FALSE(IndexerSettings::balooCovers(*read, "/media/u/OLD"));
    EXPECT_FALSE(IndexerSettings::balooCovers(*read, "/media/u/OTHER")) << "outside every folder";

    // No file at all gives Baloo's defaults: the home folder only, with indexing on.
    const auto defaults = IndexerSettings::baloo("", "/home/u");
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->folders, std::vector<std::string>{"/home/u"});
    EXPECT_TRUE(defaults->enabled);
    const auto off = IndexerSettings::baloo("[Basic Settings]\nIndexing-Enabled=false\n[General]\nfolders=/\n", "/h");
    ASSERT_TRUE(off);
    EXPECT_FALSE(IndexerSettings::balooCovers(*off, "/media/u/X")) << "switched off as a whole";

    // A group header left open, a line without '=', an empty key and a boolean that is not one
    // each reject the file as a whole.
    for (const char* malformed : {"[General\nfolders=/\n", "just words\n", "[General]\n=value\n",
                                  "[Basic Settings]\nIndexing-Enabled=perhaps\n"})
        EXPECT_FALSE(IndexerSettings::baloo(malformed, "/h")) << malformed;
    // The length passed keeps the NUL byte inside the string, where a plain literal would end at
    // it.
    EXPECT_FALSE(IndexerSettings::baloo(std::string("[General]\nfolders=/a\0b\n", 22), "/h")) << "a NUL byte";
}

TEST(IndexerSettings, BalooSwitchKeepsEveryOtherLine) {
    const std::string before =
        "# kept\n[General]\ndbVersion=2\nexclude filters=*~,*.part\nexclude folders[$e]=$HOME/.cache/\n"
        "folders[$e]=$HOME/\nonly basic indexing=false\n\n[Basic Settings]\nIndexing-Enabled=true\n";
    // true switches indexing off for the drive. Its path, with a trailing slash, is added to
    // exclude folders; every other line, the comment and the key order included, stays as it was.
    const auto off = IndexerSettings::balooSwitched(before, "/home/u", "/media/u/STICK", true);
    ASSERT_TRUE(off);
    EXPECT_EQ(*off,
              "# kept\n[General]\ndbVersion=2\nexclude filters=*~,*.part\nexclude folders[$e]=$HOME/.cache/,"
              "/media/u/STICK/\nfolders[$e]=$HOME/\nonly basic indexing=false\n\n[Basic Settings]\n"
              "Indexing-Enabled=true\n");
    // Switching back on takes the drive out of exclude folders and adds it to folders. The [$e]
    // keys keep their marks.
    const auto on = IndexerSettings::balooSwitched(*off, "/home/u", "/media/u/STICK", false);
    ASSERT_TRUE(on);
    EXPECT_EQ(*on,
              "# kept\n[General]\ndbVersion=2\nexclude filters=*~,*.part\nexclude folders[$e]=$HOME/.cache/\n"
              "folders[$e]=$HOME/,/media/u/STICK/\nonly basic indexing=false\n\n[Basic Settings]\n"
              "Indexing-Enabled=true\n");
    const auto again = IndexerSettings::balooSwitched(*on, "/home/u", "/media/u/STICK", false);
    EXPECT_EQ(again, on) << "switching on twice adds nothing";

    // No file yet: Baloo's defaults, written out as far as the switch needs.
    EXPECT_EQ(IndexerSettings::balooSwitched("", "/home/u", "/media/u/STICK", false),
              "[General]\nfolders=/home/u/,/media/u/STICK/\n");
    EXPECT_EQ(IndexerSettings::balooSwitched("", "/home/u", "/media/u/STICK", true),
              "[General]\nexclude folders=/media/u/STICK/\n");

    // Paths that KConfig's list and expansion rules would change are not written.
    for (const char* path : {"/media/u/a,b", "/media/u/$HOME", "/media/u/back\\slash", "/media/u/line\nfeed"})
        EXPECT_FALSE(IndexerSettings::balooSwitched(before, "/home/u", path, true)) << path;
}

// Switches /home/u/Card in `before`: the text written must be `after`, and
// Baloo's reading of it must cover the drive exactly when it is enabled.
// That reading, for more checks.
std::optional<IndexerSettings::Baloo> switchedHolds(bool disabled, const std::string& before, const std::string& after) {
    // Every check inside uses EXPECT, so a failed case is reported, and nullopt is returned so the
    // caller skips its further checks.
    const auto switched = IndexerSettings::balooSwitched(before, "/home/u", "/home/u/Card", disabled);
    EXPECT_TRUE(switched) << before;
    if (!switched) return std::nullopt;
    EXPECT_EQ(*switched, after) << before;
    const auto read = IndexerSettings::baloo(*switched, "/home/u");
    EXPECT_TRUE(read) << before;
    if (read) {
        EXPECT_EQ(IndexerSettings::balooCovers(*read, "/home/u/Card"), !disabled) << before;
    }
    return read;
}

// A list may end in a backslash that escapes nothing (it reads as itself):
// the path added after it is an entry of its own, and the switch holds.
TEST(IndexerSettings, BalooSwitchAddsAfterALoneBackslash) {
    const struct {
        bool disabled;
        const char* before;
        const char* after;
    } cases[] = {
        {true, "[General]\nexclude folders=/home/u/odd\\\n", "[General]\nexclude folders=/home/u/odd\\\\,/home/u/Card/\n"},
        {false, "[General]\nfolders=/media/u/odd\\\n", "[General]\nfolders=/media/u/odd\\\\,/home/u/Card/\n"},
        {true, "[General]\nexclude folders=/home/u/odd\\\\\n", "[General]\nexclude folders=/home/u/odd\\\\,/home/u/Card/\n"},
    };
    // A lone trailing backslash and one already doubled both come out as two before the added
    // path. The switch applied to its own result returns it unchanged.
    for (const auto& c : cases) {
        const auto read = switchedHolds(c.disabled, c.before, c.after);
        if (!read) continue;
        EXPECT_EQ(IndexerSettings::balooSwitched(c.after, "/home/u", "/home/u/Card", c.disabled), c.after) << c.before;
    }
}

// A key given twice: the last line holds, and a list the switch leaves
// empty goes with every line of its key, so that an earlier one, passed
// over until then, does not come into force instead of Baloo's default.
TEST(IndexerSettings, BalooSwitchDropsEveryLineOfAKeyLeftEmpty) {
    const struct {
        bool disabled;
        const char* before;
        const char* after;
    } cases[] = {
        {true, "[General]\nfolders=/media/u/OLD\nfolders=/home/u/Card/\n", "[General]\nexclude folders=/home/u/Card/\n"},
        {false, "[General]\nexclude folders=/home/u/Other/\nexclude folders=/home/u/Card/\n", "[General]\n"},
    };
    // Case one: the last folders line lists only the drive, so switching it off leaves folders to
    // Baloo's default, the home folder, and /media/u/OLD from the dropped earlier line stays
    // uncovered. Case two: both exclude lines go, so /home/u/Other is covered again.
    for (const auto& c : cases) {
        const auto read = switchedHolds(c.disabled, c.before, c.after);
        if (!read) continue;
        EXPECT_TRUE(IndexerSettings::balooCovers(*read, "/home/u/Other")) << c.before;
        EXPECT_FALSE(IndexerSettings::balooCovers(*read, "/media/u/OLD")) << c.before;
    }
}

// ---- The switch on a folder standing for a drive's root ----

using Scratch = testing::IndexerScratch;
using testing::gsettings;

// The texts s.state gives for the drive's indexing, on and off.
const std::string enabled = "Indexing enabled.\n";
const std::string disabled = "Indexing disabled.\n";

// Tracker told to index /tmp, where the scratch drive lies: inside one of
// its places, where its markers count.
CommandResult inside(const std::string& markers = "['.trackerignore', '.nomedia']") {
    // "false" leaves removable drives out, so the drive counts only as a folder inside /tmp.
    return gsettings("false", markers, "['/tmp']");
}

TEST(LinuxIndexing, TrackerMarkerAtTheDrivesRoot) {
    Scratch s;
    // The second argument says whether Baloo is installed; false here, Tracker alone.
    const auto tools = s.tools(inside(), false);
    EXPECT_TRUE(tools.present());
    EXPECT_EQ(s.state(tools), enabled);
    EXPECT_TRUE(tools.switchForUser(s.volume, true));
    // Switching off writes Tracker's own marker at the drive's root.
    EXPECT_TRUE(fs::is_regular_file(s.base / "drive/.trackerignore"));
    EXPECT_EQ(s.state(tools), disabled);
    EXPECT_TRUE(tools.switchForUser(s.volume, true)) << "off twice: the marker stays, nothing else";
    EXPECT_TRUE(tools.switchForUser(s.volume, false));
    EXPECT_FALSE(fs::exists(s.base / "drive/.trackerignore"));
    EXPECT_EQ(s.state(tools), enabled);
    // With the marker gone again, the scratch tree holds only what it held at the start.
    EXPECT_EQ(s.entries(), (std::set<std::string>{"drive", "home", "home/.config", "bin"}));
}

// What the switch refuses, and that it then writes nothing anywhere.
TEST(LinuxIndexing, RefusalsWriteNothing) {
    struct Case {
        const char* what;
        std::optional<CommandResult> tracker;
        std::function<void(Scratch&)> before;
        bool disable;
        std::string error;
        std::string state;
    };
    // Each case gives the error expected and the state read after it. "gsettings cannot start"
    // leaves both empty because its own branch below checks them.
    const Case cases[] = {
        {"the schema is missing", CommandResult{1, "", "No such schema \u201corg.freedesktop.Tracker3\u201d\n", false},
         {}, true, L10n::text("spotlight.settingsUnreadable"), "The indexer's settings could not be read.\n"},
        {"gsettings cannot start", std::nullopt, {}, true, "", ""},
        {"no marker name that stays at the root", inside("['../evil', 'a/b', '..', '.', '']"), {}, true,
         L10n::text("spotlight.cannotChange"), enabled},
        {"Tracker takes the drive as a place of its own (removable drives)", gsettings("true"), {}, true,
         L10n::text("spotlight.indexerPlace"), enabled},
        {"a marker at the root of such a place does not count", gsettings("true"),
         [](Scratch& s) { std::ofstream(s.base / "drive/.trackerignore") << ""; }, true,
         L10n::text("spotlight.indexerPlace"), enabled},
        {"the user's own marker stays", inside(),
         [](Scratch& s) { std::ofstream(s.base / "drive/.nomedia") << "phone"; }, false,
         L10n::text("spotlight.otherMarker", {".nomedia"}), disabled},
        {"removable drives left alone", gsettings("false"), {}, false, L10n::text("spotlight.removableDevicesOff"),
         disabled},
        {"the path leads elsewhere now", gsettings("true"),
         [](Scratch& s) { s.volume.deviceNumber += 1; }, true, L10n::text("drive.removedOrChanged"), enabled},
    };
    for (const auto& c : cases) {
        Scratch s;
        // The snapshot is taken after the case's own change, so only what the switch writes shows
        // as a difference.
        if (c.before) c.before(s);
        const auto before = s.entries();
        if (!c.tracker) {
            // Tracker installed, its tool missing: the state is unknown.
            IndexerSetup setup;
            setup.home = (s.base / "home").string();
            setup.configHome = (s.base / "home/.config").string();
            setup.trackerPrograms = {(s.base / "bin/tracker-miner-fs-3").string()};
            // Tracker's program is listed, but its settings are read through a program path that
            // does not exist, so they cannot be read.
            setup.trackerSettings = [] { return CommandRunner::run("/nonexistent/gsettings", {}, 1); };
            const LinuxIndexingTools tools(setup);
            EXPECT_EQ(s.state(tools), "The indexer's settings could not be read.\n") << c.what;
            EXPECT_EQ(errorOf([&] { tools.switchForUser(s.volume, c.disable); }),
                      L10n::text("spotlight.settingsUnreadable"))
                << c.what;
        } else {
            // Tracker alone, with the case's gsettings answer.
            const auto tools = s.tools(c.tracker, false);
            EXPECT_EQ(errorOf([&] { tools.switchForUser(s.volume, c.disable); }), c.error) << c.what;
            EXPECT_EQ(s.state(tools), c.state) << c.what;
        }
        EXPECT_EQ(s.entries(), before) << c.what;
        // A user's own .nomedia keeps its content. A marker name that climbs out of the drive,
        // such as ../evil, never leads to a file beside it.
        if (fs::exists(s.base / "drive/.nomedia")) {
            EXPECT_EQ(s.read(s.base / "drive/.nomedia"), "phone") << c.what;
        }
        EXPECT_FALSE(fs::exists(s.base / "evil")) << c.what;
    }
}

TEST(LinuxIndexing, BalooExcludedFolders) {
    Scratch s;
    // Only the home folder is indexed, so the drive, outside home, reads as disabled at first.
    const std::string kept = "[General]\ndbVersion=2\nfolders[$e]=$HOME/\n\n[Basic Settings]\nIndexing-Enabled=true\n";
    std::ofstream(s.rc()) << kept;
    // Read and write for the owner only; the rewritten file must keep exactly these permissions.
    fs::permissions(s.rc(), fs::perms::owner_read | fs::perms::owner_write);
    const auto tools = s.tools(std::nullopt, true);
    EXPECT_EQ(s.state(tools), disabled) << "a drive outside the home folder";
    EXPECT_TRUE(tools.switchForUser(s.volume, false));
    EXPECT_EQ(s.state(tools), enabled);
    EXPECT_TRUE(tools.switchForUser(s.volume, true));
    EXPECT_EQ(s.state(tools), disabled);
    // The drive was added to folders and taken out again, and the exclude line was written where
    // the file now shows it. Every other line is unchanged.
    EXPECT_EQ(s.read(s.rc()), "[General]\ndbVersion=2\nexclude folders=" + s.volume.path + "/\nfolders[$e]=$HOME/\n\n"
                              "[Basic Settings]\nIndexing-Enabled=true\n");
    EXPECT_EQ(fs::status(s.rc()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(s.entries(), (std::set<std::string>{"drive", "home", "home/.config", "home/.config/baloofilerc", "bin"}))
        << "written beside and renamed over: nothing left behind";
}

TEST(LinuxIndexing, BalooFileNotTrusted) {
    // A link to another file, a file that is not KConfig text and a folder in the file's place
    // each read as unknown, and the switch refuses without writing.
    const std::pair<const char*, std::function<void(Scratch&)>> cases[] = {
        {"a link elsewhere",
         [](Scratch& s) {
             std::ofstream(s.base / "elsewhere") << "[General]\nfolders=/\n";
             fs::create_symlink(s.base / "elsewhere", s.rc());
         }},
        {"not KConfig", [](Scratch& s) { std::ofstream(s.rc()) << "\x7f" "ELF binary\n"; }},
        {"a folder", [](Scratch& s) { fs::create_directory(s.rc()); }},
    };
    for (const auto& [what, make] : cases) {
        Scratch s;
        make(s);
        const auto before = s.entries();
        // The link's target content, kept to show that nothing was written through the link.
        const std::string target = fs::exists(s.base / "elsewhere") ? s.read(s.base / "elsewhere") : "";
        const auto tools = s.tools(std::nullopt, true);
        EXPECT_EQ(s.state(tools), "The indexer's settings could not be read.\n") << what;
        EXPECT_EQ(errorOf([&] { tools.switchForUser(s.volume, true); }), L10n::text("spotlight.settingsUnreadable"))
            << what;
        EXPECT_EQ(s.entries(), before) << what;
        if (!target.empty()) {
            EXPECT_EQ(s.read(s.base / "elsewhere"), target) << what;
        }
    }
}

// Root with another user's HOME, whose ~/.config is that user's link to a
// folder of root's: the link could lead the file anywhere, so Baloo's
// settings read as unknown and nothing is written at the link's end.
TEST(LinuxIndexing, BalooFolderBehindAnotherUsersLink) {
    if (::geteuid() != 0) VANTREL_SKIP() << "another user's folder and link need root";
    Scratch s;
    fs::remove(s.base / "home/.config");
    fs::create_directory(s.base / "victim");
    fs::create_symlink(s.base / "victim", s.base / "home/.config");
    // The link and the home folder are given to ids other than root's, so the link is no longer
    // root's own.
    ASSERT_EQ(::lchown((s.base / "home/.config").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((s.base / "home").c_str(), 65534, 65534), 0);
    const auto tools = s.tools(std::nullopt, true);
    EXPECT_EQ(s.state(tools), "The indexer's settings could not be read.\n");
    EXPECT_EQ(errorOf([&] { tools.switchForUser(s.volume, true); }), L10n::text("spotlight.settingsUnreadable"));
    EXPECT_TRUE(fs::is_empty(s.base / "victim"));
}

// Both indexers: the drive is indexed when either goes into it; the switch acts on both.
TEST(LinuxIndexing, BothIndexersSwitchedTogether) {
    Scratch s;
    const auto tools = s.tools(inside(), true);
    EXPECT_EQ(s.state(tools), enabled) << "Tracker indexes the folder the drive lies in";
    // One switch call writes both Tracker's marker and Baloo's exclude line.
    EXPECT_TRUE(tools.switchForUser(s.volume, true));
    EXPECT_EQ(s.state(tools), disabled);
    EXPECT_TRUE(fs::exists(s.base / "drive/.trackerignore"));
    EXPECT_NE(s.read(s.rc()).find("exclude folders=" + s.volume.path + "/"), std::string::npos);
}

// ---- The switch, or the setting that decides ----

// A drive mounted at /media/u/STICK, with the indexers installed or not and
// their settings as read: the switch where it can change something, else the
// setting that decides and whose settings program can change it.
TEST(IndexerSettings, WhatDecidesAMountedDrive) {
    using IndexerSettings::SettingsOf;
    // Tracker's defaults: removable drives left out, two recursive and two single places, one
    // marker.
    const IndexerSettings::Tracker defaults{false, {"&DESKTOP", "&DOCUMENTS"}, {"$HOME", "&DOWNLOAD"}, {".trackerignore"}};
    IndexerSettings::Tracker removable = defaults;
    removable.indexRemovableDevices = true;
    IndexerSettings::Tracker place = defaults;
    place.singleFolders.push_back("/media/u/STICK/Photos");
    IndexerSettings::Tracker above = defaults;
    above.recursiveFolders.push_back("/media");  // never crossed into a mounted drive
    // Baloo on with /media listed, which reaches the drive; and Baloo off as a whole.
    const IndexerSettings::Baloo balooOn{true, {"/home/u", "/media"}, {}};
    const IndexerSettings::Baloo balooOff{false, {"/home/u"}, {}};
    using T = std::optional<IndexerSettings::Tracker>;
    using B = std::optional<IndexerSettings::Baloo>;
    struct Case {
        const char* what;
        bool tracker;
        T trackerSettings;
        bool baloo;
        B balooSettings;
        IndexingDecider decider;
        SettingsOf settingsOf;
    };
    // Baloo's switch decides only where Tracker leaves the drive out. Tracker indexing removable
    // drives, or having a place on the drive, wins over Baloo, and an unreadable Baloo file wins
    // over Tracker's defaults. With Baloo off, Tracker leaving removable drives out is what
    // decides.
    const Case cases[] = {
        {"none", false, {}, false, {}, IndexingDecider::noIndexer, SettingsOf::none},
        {"Tracker only, its defaults", true, defaults, false, {}, IndexingDecider::removableLeftOut, SettingsOf::tracker},
        {"Tracker only, a place above the drive", true, above, false, {}, IndexingDecider::removableLeftOut,
         SettingsOf::tracker},
        {"Tracker only, removable drives indexed", true, removable, false, {}, IndexingDecider::removableIndexed,
         SettingsOf::tracker},
        {"Tracker only, a place on the drive", true, place, false, {}, IndexingDecider::indexerPlace,
         SettingsOf::tracker},
        {"Tracker only, settings unreadable", true, {}, false, {}, IndexingDecider::settingsUnreadable,
         SettingsOf::tracker},
        {"Baloo only", false, {}, true, balooOn, IndexingDecider::driveSwitch, SettingsOf::none},
        {"Baloo only, switched off as a whole", false, {}, true, balooOff, IndexingDecider::indexerOff,
         SettingsOf::baloo},
        {"Baloo only, settings unreadable", false, {}, true, {}, IndexingDecider::settingsUnreadable,
         SettingsOf::baloo},
        {"both, Tracker leaves the drive out: Baloo's switch", true, defaults, true, balooOn,
         IndexingDecider::driveSwitch, SettingsOf::none},
        {"both, Tracker indexes removable drives", true, removable, true, balooOn, IndexingDecider::removableIndexed,
         SettingsOf::tracker},
        {"both, a place of Tracker's on the drive", true, place, true, balooOn, IndexingDecider::indexerPlace,
         SettingsOf::tracker},
        {"both, Baloo off and Tracker leaving it out", true, defaults, true, balooOff,
         IndexingDecider::removableLeftOut, SettingsOf::tracker},
        {"both, Baloo's settings unreadable", true, defaults, true, {}, IndexingDecider::settingsUnreadable,
         SettingsOf::baloo},
    };
    for (const auto& c : cases) {
        const IndexerSettings::Indexers indexers{c.tracker, c.trackerSettings, c.baloo, c.balooSettings};
        const IndexerSettings::Decision expected{c.decider, c.settingsOf};
        EXPECT_EQ(IndexerSettings::decide(indexers, "/home/u", "/media/u/STICK", true), expected) << c.what;
    }
}

// The adapter over each indexer as it can be set up, the switch tried both
// ways in every case: where the switch is offered it changes the state each
// way; where a setting decides, changing the state is refused or changes
// nothing, and that setting's program is offered where it is installed.
TEST(LinuxIndexing, TheSwitchOnlyWhereItWorks) {
    // Tracker's single places hold the drive's own path, so the drive is one of its places.
    const auto place = [](const Scratch& s) { return gsettings("false", "['.trackerignore']", "['" + s.volume.path + "']"); };
    const std::string balooOff = "[Basic Settings]\nIndexing-Enabled=false\n";
    struct Case {
        const char* what;
        std::function<std::optional<CommandResult>(const Scratch&)> tracker;  // nothing: not installed
        bool baloo;
        std::string rc;  // baloofilerc; empty: none
        IndexingDecider decider;
        enum { none, gnome, kde } settings;
    };
    // no means Tracker is not installed; with gives the same gsettings answer whatever the
    // scratch.
    const auto no = [](const Scratch&) -> std::optional<CommandResult> { return std::nullopt; };
    const auto with = [](CommandResult answer) {
        return [answer](const Scratch&) -> std::optional<CommandResult> { return answer; };
    };
    const Case cases[] = {
        {"none", no, false, "", IndexingDecider::noIndexer, Case::none},
        {"Tracker only, removable drives left out", with(gsettings("false")), false, "",
         IndexingDecider::removableLeftOut, Case::gnome},
        {"Tracker only, removable drives indexed", with(gsettings("true")), false, "",
         IndexingDecider::removableIndexed, Case::gnome},
        {"Tracker only, the drive one of its places", place, false, "", IndexingDecider::indexerPlace, Case::gnome},
        {"Tracker only, a folder inside its place: its marker works", with(inside()), false, "",
         IndexingDecider::driveSwitch, Case::none},
        {"Tracker only, no schema", with(CommandResult{1, "", "No such schema\n", false}), false, "",
         IndexingDecider::settingsUnreadable, Case::none},
        {"Baloo only, its defaults", no, true, "", IndexingDecider::driveSwitch, Case::none},
        {"Baloo only, switched off as a whole", no, true, balooOff, IndexingDecider::indexerOff, Case::kde},
        {"Baloo only, a file that is not KConfig", no, true, "\x7f" "ELF\n", IndexingDecider::settingsUnreadable,
         Case::none},
        {"both, Tracker leaves removable drives out", with(gsettings("false")), true, "",
         IndexingDecider::driveSwitch, Case::none},
        {"both, Tracker indexes removable drives", with(gsettings("true")), true, "",
         IndexingDecider::removableIndexed, Case::gnome},
        {"both, Baloo off, Tracker leaves them out", with(gsettings("false")), true, balooOff,
         IndexingDecider::removableLeftOut, Case::gnome},
    };
    // Every case runs with and without the settings programs, which may change the command offered
    // but not the decider.
    for (const bool installed : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (installed ? ", settings programs installed" : ", none installed"));
            Scratch s;
            if (installed) {
                s.installGnomeSettings();
                s.installKdeSettings();
            }
            if (!c.rc.empty()) std::ofstream(s.rc()) << c.rc;
            const auto tools = s.tools(c.tracker(s), c.baloo);
            const IndexingControl control = tools.control(s.volume.path, 10);
            EXPECT_EQ(control.decider, c.decider);
            std::vector<std::string> program;
            // The command expected is the first of the scratch's GNOME or KDE programs, and none
            // where nothing is installed.
            if (installed && c.settings == Case::gnome) program = s.gnomeSettings().front().command;
            if (installed && c.settings == Case::kde) program = s.kdeSettings().front().command;
            EXPECT_EQ(control.settingsCommand, program);
            // Nothing can be switched from these states.
            if (c.decider == IndexingDecider::noIndexer || c.decider == IndexingDecider::settingsUnreadable) continue;

            // The switch itself, as the page would use it: from the state
            // read, to the other one and back.
            const std::string before = s.state(tools);
            const bool wasOn = before == enabled;
            ASSERT_TRUE(wasOn || before == disabled) << before;
            // Swallows any refusal the switch throws and returns the state read afterwards, so a
            // refusal and a switch without effect are checked alike.
            const auto flip = [&](bool disable) {
                try {
                    tools.switchForUser(s.volume, disable);
                } catch (const std::exception&) {
                }
                return s.state(tools);
            };
            if (c.decider == IndexingDecider::driveSwitch) {
                EXPECT_EQ(flip(wasOn), wasOn ? disabled : enabled) << "the switch changes it";
                EXPECT_EQ(flip(!wasOn), before) << "and back";
            } else {
                // flip(wasOn) tries off when the drive reads on and on when it reads off; either
                // way the state must not move.
                EXPECT_EQ(flip(wasOn), before) << "a setting decides: no switch could change it";
                EXPECT_FALSE(fs::exists(s.base / "drive/.trackerignore")) << "nothing written on the drive";
            }
        }
    }
}

// KDE's settings program opens its file search page only with that page's
// module installed; GNOME's has its Search panel built in. The first one
// installed is offered, never a program that is not there.
TEST(LinuxIndexing, SettingsProgramOnlyWhereItOpensThePage) {
    Scratch s;
    std::ofstream(s.rc()) << "[Basic Settings]\nIndexing-Enabled=false\n";
    // No Tracker, Baloo installed and switched off. An older program is added after the scratch's
    // own, each entry a command and the module file its page needs.
    IndexerSetup setup = s.setup(std::nullopt, true);
    const std::string older = (s.base / "settings/systemsettings5").string();
    setup.balooSettingsPrograms.push_back({{older, "kcm_baloofile"}, {(s.base / "settings/kcm_baloofile.so").string()}});
    const auto offered = [&] { return LinuxIndexingTools(setup).control(s.volume.path, 10).settingsCommand; };
    EXPECT_EQ(offered(), std::vector<std::string>{}) << "nothing installed";
    s.installKdeSettings(false);
    EXPECT_EQ(offered(), std::vector<std::string>{}) << "the program without its page";
    Scratch::executable(older);
    EXPECT_EQ(offered(), std::vector<std::string>{}) << "neither has its page";
    std::ofstream(s.base / "settings/kcm_baloofile.so") << "";
    // With the module file present, the scratch's program, first in the list, is offered ahead of
    // the older one.
    EXPECT_EQ(offered(), (std::vector<std::string>{(s.base / "settings/systemsettings").string(), "kcm_baloofile"}));
    fs::remove(s.base / "settings/systemsettings");
    // Without it, the older program, whose module file is there, is offered.
    EXPECT_EQ(offered(), (std::vector<std::string>{older, "kcm_baloofile"}));
    s.installGnomeSettings();
    setup.balooSettingsPrograms.clear();
    // With no Baloo programs listed, nothing is offered, though GNOME's program is installed.
    EXPECT_EQ(offered(), std::vector<std::string>{}) << "GNOME's panel does not change Baloo's settings";
}

// ---- The desktop's programs by name ----

TEST(DesktopPrograms, NamesAUserKnows) {
    struct Case {
        const char* name;
        bool indexer;
        std::optional<std::string> shown;
    };
    // Names are taken whole: "tracker" and "baloo_file2" only share a start with an indexer's name
    // and get neither verdict nor name. A preview maker and the other desktop services get a name
    // but are no indexer.
    const Case cases[] = {
        {"tracker-miner-fs-3", true, L10n::text("desktop.indexer", {"Tracker"})},
        {"tracker-miner-f", true, L10n::text("desktop.indexer", {"Tracker"})},  // the kernel's command name
        {"tracker-extract-3", true, L10n::text("desktop.indexer", {"Tracker"})},
        {"localsearch-3", true, L10n::text("desktop.indexer", {"LocalSearch"})},
        {"localsearch-extractor-3", true, L10n::text("desktop.indexer", {"LocalSearch"})},
        {"baloo_file", true, L10n::text("desktop.indexer", {"Baloo"})},
        {"baloo_file_extr", true, L10n::text("desktop.indexer", {"Baloo"})},
        {"tumblerd", false, L10n::text("desktop.preview", {"Tumbler"})},
        {"gdk-pixbuf-thum", false, L10n::text("desktop.preview", {"GdkPixbuf"})},
        {"nautilus", false, L10n::text("desktop.files")},
        {"gvfsd-trash", false, L10n::text("desktop.fileAccess", {"GVfs"})},
        {"udisksd", false, L10n::text("desktop.diskService")},
        {"Xwayland", false, L10n::text("desktop.displayServer", {"Xwayland"})},
        {"gnome-shell", false, std::string("GNOME Shell")},
        {"tracker", false, std::nullopt},
        {"baloo_file2", false, std::nullopt},
        {"editor", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DesktopPrograms::isIndexer(c.name), c.indexer) << c.name;
        EXPECT_EQ(DesktopPrograms::friendlyName(c.name), c.shown) << c.name;
    }
}

// A refusal by an indexer anywhere on disk (a copy under its name counts, as
// the macOS indexer is known by name) leads to the indexing advice.
TEST(DesktopPrograms, HeldByIndexer) {
    // A diagnosis whose failure names pid 900 with the given program path and a dissent line built
    // from it.
    const auto byProgram = [](const std::string& path) {
        Diagnosis d;
        d.failure = EjectionFailure{900, path, "dissented by PID 900 (" + path + ")"};
        return d;
    };
    EXPECT_TRUE(byProgram("/usr/libexec/tracker-miner-fs-3").heldByIndexer());
    // The path's last part counts, whatever folder it lies in.
    EXPECT_TRUE(byProgram("/tmp/x/baloo_file_extractor").heldByIndexer());
    EXPECT_EQ(byProgram("/usr/libexec/tracker-miner-fs-3").blockerName(),
              L10n::text("desktop.indexer", {"Tracker"}));
    EXPECT_FALSE(byProgram("/usr/bin/editor").heldByIndexer());
    // Tumbler is named elsewhere but is no indexer.
    EXPECT_FALSE(byProgram("/usr/lib/x86_64-linux-gnu/tumbler-1/tumblerd").heldByIndexer());

    // Without a refusal's path: the confirmed files' program, or their command name.
    Diagnosis scan;
    scan.failure = EjectionFailure{901, std::nullopt, "busy"};
    // The failure carries no path, so the open files' process decides.
    scan.files = {OpenFile(901, "tracker-extract", 1000u, "5r", "r", "REG", "/media/u/S/a.pdf")};
    EXPECT_TRUE(scan.heldByIndexer()) << "the command name, cut at 15 bytes";
    scan.files[0].command = "editor";
    EXPECT_FALSE(scan.heldByIndexer());
    // Once the file's process has a program path, that path is matched, and the command name no
    // longer matters.
    scan.files[0].processIdentity = ProcessIdentity{901, 1000, "/usr/bin/baloo_file", 1, 0};
    EXPECT_TRUE(scan.heldByIndexer()) << "the program's path before the command name";
}

}  // namespace
}  // namespace vantrel
