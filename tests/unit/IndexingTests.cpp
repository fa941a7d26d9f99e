// Reading and switching the search indexer of a drive, and what this
// platform answers.

#include "FakePorts.h"
#include "catalog/DiskCatalog.h"
#include "platform/linux/LinuxIndexing.h"
#include "service/DiskService.h"
#include "text/L10n.h"

#include "ErrorText.h"

#include <gtest/gtest.h>

#include <functional>

namespace vantrel {
namespace {

using testing::errorOf;
using testing::FakeSystem;

// The state is read from the indexer's words on either stream, even after a timeout. A text with
// enabled first and disabled second reads as enabled, while lowercase wording, an error line or no
// text give unavailable.
TEST(SpotlightStatus, ReadFromTheIndexersWords) {
    const struct {
        CommandResult answer;
        SpotlightStatus status;
    } cases[] = {
        {{0, "/Volumes/A:\n\tIndexing enabled. \n", "", false}, SpotlightStatus::enabled},
        {{0, "/Volumes/A:\n\tIndexing disabled.\n", "", false}, SpotlightStatus::disabled},
        {{0, "/Volumes/A:\n\tIndexing and searching disabled.\n", "", false}, SpotlightStatus::disabled},
        {{0, "Indexing enabled.\nIndexing disabled.\n", "", false}, SpotlightStatus::enabled},
        {{1, "", "/Volumes/A:\n\tIndexing disabled.\n", false}, SpotlightStatus::disabled},
        {{15, "/Volumes/A:\n\tIndexing enabled.", "", true}, SpotlightStatus::enabled},
        {{0, "/Volumes/A:\n\tError: unknown indexing state.\n", "", false}, SpotlightStatus::unavailable},
        {{0, "indexing enabled.\n", "", false}, SpotlightStatus::unavailable},
        {{1, "", "", false}, SpotlightStatus::unavailable},
    };
    FakeSystem system;
    MountedVolume volume;
    volume.path = "/Volumes/A";
    for (const auto& c : cases) {
        system.indexing.statusResults[volume.path] = c.answer;
        EXPECT_EQ(DiskService::spotlightStatus(system.ports, volume), c.status) << c.answer.text();
    }
    // Each case reads the status exactly once, each time for the volume's own path.
    EXPECT_EQ(system.indexing.statusCalls, std::vector<std::string>(std::size(cases), "/Volumes/A"));
}

// One volume with a quote in its mount path.
struct IndexedDrive {
    IndexedDrive() {
        system.setExternalDisks({"disk5"});
        system.mount(path, "disk5s1", "disk5", "it's mine", 12);
        relist();
    }
    IndexedDrive(const IndexedDrive&) = delete;
    // Re-lists after a test changes the fakes, so the drive snapshot carries the change; the
    // drive-gone case skips it and is refused as removed or changed.
    void relist() { drive = DiskCatalog::list(system.ports).at(0); }
    SpotlightStatus set(bool disabled) { return DiskService::setSpotlight(system.ports, drive, disabled); }

    const std::string path = "/Volumes/it's mine";
    FakeSystem system;
    Drive drive;
};

TEST(SetSpotlight, GuardedSwitchThenReadBack) {
    IndexedDrive d;
    d.system.indexing.statusResults[d.path] = CommandResult{0, "/Volumes/it's mine:\n\tIndexing disabled.\n", "", false};
    EXPECT_EQ(d.set(true), SpotlightStatus::disabled);
    ASSERT_EQ(d.system.administrator.scripts.size(), 1u);
    // The switch runs as one administrator line. It first checks with stat that the path still has
    // device number 12 and that its volume UUID is the listed one, and only then turns indexing
    // off; each path is single-quoted with '\'' for the quote.
    EXPECT_EQ(d.system.administrator.scripts[0],
              R"line(test "$(/usr/bin/stat -f '%d' '/Volumes/it'\''s mine')" = '12' && )line"
              R"line(test "$(/usr/sbin/diskutil info -plist '/Volumes/it'\''s mine' | )line"
              R"line(/usr/bin/plutil -extract VolumeUUID raw -o - -)" = 'UUID-disk5s1' && )line"
              R"line(/usr/bin/mdutil -i off '/Volumes/it'\''s mine')line");
    // After the switch the state is read back once, for the mount path.
    EXPECT_EQ(d.system.indexing.statusCalls, std::vector<std::string>{d.path});

    d.system.indexing.statusResults[d.path] = CommandResult{0, "Indexing enabled.\n", "", false};
    EXPECT_EQ(d.set(false), SpotlightStatus::enabled);
    // Only the tail is compared: the guards are as above, and turning indexing back on uses -i on.
    EXPECT_EQ(d.system.administrator.scripts[1].substr(d.system.administrator.scripts[1].find("&& /usr/bin/mdutil")),
              R"line(&& /usr/bin/mdutil -i on '/Volumes/it'\''s mine')line");
}

// Each case breaks one precondition; the refusal comes before any administrator line or status
// read.
TEST(SetSpotlight, RefusedBeforeAnyCommand) {
    const struct {
        const char* what;
        std::function<void(IndexedDrive&)> change;
        const char* error;
    } cases[] = {
        {"two volumes",
         [](IndexedDrive& d) {
             // A second volume makes the drive ambiguous, so a partition must be chosen.
             d.system.mount("/Volumes/B", "disk5s2", "disk5", "B", 13);
             d.relist();
         },
         "spotlight.choosePartition"},
        {"read-only",
         [](IndexedDrive& d) {
             d.system.volumes.resourcesByPath[d.path].readOnly = true;
             d.relist();
         },
         "spotlight.cannotChange"},
        {"no UUID",
         [](IndexedDrive& d) {
             d.system.volumes.resourcesByPath[d.path].uuid.reset();
             d.relist();
         },
         "spotlight.cannotChange"},
        {"no switchable indexer", [](IndexedDrive& d) { d.system.indexing.switchable = false; },
         "spotlight.cannotChange"},
        {"drive gone", [](IndexedDrive& d) { d.system.volumes.paths.clear(); }, "drive.removedOrChanged"},
    };
    for (const auto& c : cases) {
        IndexedDrive d;
        c.change(d);
        EXPECT_EQ(errorOf([&] { d.set(true); }), L10n::text(c.error)) << c.what;
        EXPECT_TRUE(d.system.administrator.scripts.empty()) << c.what;
        EXPECT_TRUE(d.system.indexing.statusCalls.empty()) << c.what;
    }
}

TEST(SetSpotlight, ReadBackNotTheRequestedState) {
    // The read-back, empty or still enabled, does not show the requested disabled state, so the
    // change is unconfirmed though the switch ran.
    for (const char* after : {"", "Indexing enabled.\n"}) {
        IndexedDrive d;
        d.system.indexing.statusResults[d.path] = CommandResult{0, after, "", false};
        EXPECT_EQ(errorOf([&] { d.set(true); }), L10n::text("spotlight.changeUnconfirmed")) << after;
        EXPECT_EQ(d.system.administrator.scripts.size(), 1u) << "the switch ran";
    }
}

// Without an indexer set up for this user the state says so, and nothing is
// switched, with no administrator prompt either.
TEST(LinuxIndexing, NoIndexerNoSwitchNoPrompt) {
    IndexedDrive d;
    // A home with no indexer set up, where the real Linux tools look and find none.
    IndexerSetup none;
    none.home = "/nonexistent-home";
    none.configHome = "/nonexistent-home/.config";
    const LinuxIndexingTools indexing(none);
    const LinuxPreviewServices previews;
    // The real indexing and preview tools, with the fakes for every other port.
    const SystemPorts ports{d.system.diskTools, d.system.arbitration, d.system.volumes,    d.system.administrator,
                            d.system.openFiles, d.system.processes,   d.system.loginItems, indexing,
                            previews,           d.system.writeCounters};
    EXPECT_FALSE(indexing.switchCommands());
    EXPECT_FALSE(indexing.present());
    EXPECT_EQ(DiskService::spotlightStatus(ports, d.drive.volumes.at(0)), SpotlightStatus::absent);
    EXPECT_EQ(errorOf([&] { DiskService::setSpotlight(ports, d.drive, true); }), L10n::text("spotlight.cannotChange"));
    EXPECT_TRUE(d.system.administrator.scripts.empty());
}

// Every listed service must be an absolute path with no doubled or trailing slash.
TEST(LinuxPreviewServices, FullPathsOfOnDemandServices) {
    const LinuxPreviewServices previews;
    ASSERT_FALSE(previews.executables().empty());
    for (const auto& path : previews.executables()) {
        EXPECT_EQ(path.front(), '/') << path;
        EXPECT_EQ(path.find("//"), std::string::npos) << path;
        EXPECT_NE(path.back(), '/') << path;
    }
}

}  // namespace
}  // namespace vantrel
