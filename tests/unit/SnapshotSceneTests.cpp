/*
 * Checks that SnapshotScenes::apply turns the sample model into each named preview scene, and that
 * StartupOptions chooses a dark or light appearance for each snapshot flag. Every test starts from
 * the fixture's sample model, built by makeModel(true) in SetUp. It applies one scene through the
 * apply helper and then reads drives, diagnoses, access summaries and panel heights back from the
 * model. Tests that try several scenes in turn rebuild the model before each one, so one scene's
 * changes cannot carry into the next. The test of unchanged scenes instead applies every flag to
 * the same model.
 */
#include "ModelFixture.h"
#include "model/SnapshotScenes.h"
#include "startup/StartupOptions.h"
#include "text/L10n.h"

namespace vantrel::testing {
namespace {

// The model is rebuilt before every test. first() calls front(), so use it only while the model
// has at least one drive.
class SnapshotScene : public ModelFixture {
protected:
    void SetUp() override { makeModel(true); }
    const Drive& first() const { return model->drives().front(); }
    void apply(const std::string& scene) { SnapshotScenes::apply(*model, scene); }
};

TEST_F(SnapshotScene, TheAppearanceOfEachScene) {
    std::vector<std::string> dark;
    // Each flag is run through StartupOptions with an output file, and the flags that leave
    // lightSnapshot unset are collected. The expected list fixes both the number of flags and
    // which three stay dark.
    for (auto scene : snapshotFlags)
        if (!StartupOptions::from({std::string(scene), "out.png"}).lightSnapshot) dark.emplace_back(scene);
    EXPECT_EQ(snapshotFlags.size(), 12u);
    EXPECT_EQ(dark, (std::vector<std::string>{"--snapshot", "--snapshot-ready-dark", "--snapshot-storage-low"}));
}

TEST_F(SnapshotScene, LowStorageGivesOneScannedDrivePerVolume) {
    apply("--snapshot-storage-low");
    ASSERT_EQ(model->drives().size(), 2u);
    const Drive& card = model->drives()[0];
    const Drive& archive = model->drives()[1];
    EXPECT_EQ(card.bsdName, "disk6");
    EXPECT_EQ(card.kind, DriveKind::sdCard);
    EXPECT_EQ(card.name, L10n::text("Carte SD"));
    EXPECT_EQ(card.volumes.at(0).path, "/Volumes/" + card.name);
    EXPECT_EQ(archive.bsdName, "disk7");
    EXPECT_EQ(archive.kind, DriveKind::externalDisk);
    EXPECT_EQ(archive.volumes.at(0).bsdName, "disk6s2");
    EXPECT_EQ(archive.volumes.at(0).uuid, "preview-storage-1");
    EXPECT_EQ(archive.totalBytes, 64000000000);
    EXPECT_TRUE(model->diagnoses().empty());
    EXPECT_TRUE(model->visibleDiagnoses().empty());
    for (const Drive& drive : model->drives()) {
        // Every drive in this scene reports the same summary, AccessSummary{0, 0, true}, and may
        // be ejected.
        EXPECT_EQ(model->accessSummaries().at(drive.id()), (AccessSummary{0, 0, true}));
        EXPECT_TRUE(model->canEject(drive));
    }
}

TEST_F(SnapshotScene, TwoVolumesMakeOneDriveTheSecondWithoutFigures) {
    apply("--snapshot-storage-volumes");
    ASSERT_EQ(model->drives().size(), 1u);
    EXPECT_EQ(first().name, "Photos, " + L10n::text("preview.archive"));
    EXPECT_EQ(first().totalBytes, 128000000000);
    ASSERT_EQ(first().volumes.size(), 2u);
    EXPECT_TRUE(first().volumes[0].storage().has_value());
    EXPECT_FALSE(first().volumes[1].storage().has_value());
}

TEST_F(SnapshotScene, FilesKeepsOnlyTheFilesAndUnfoldsThem) {
    // The file list is copied before apply, so it can be compared with what the files scene leaves
    // behind.
    const auto files = model->diagnoses().at(first().id()).files;
    apply("--snapshot-files");
    const Diagnosis& shown = model->diagnoses().at(first().id());
    EXPECT_EQ(shown.files, files);
    EXPECT_FALSE(shown.failure);
    EXPECT_FALSE(shown.complete);
    EXPECT_FALSE(shown.identity);
    EXPECT_TRUE(model->expanded().count(first().id()));
}

TEST_F(SnapshotScene, WritingBlocksTheFirstDriveAndEjectingAll) {
    // Writing leaves one diagnosis: a single file opened with access "w" on the first drive's
    // primary volume. It is not among the visible diagnoses, yet the summary {1, 1, true} and
    // canEject being false show that it still blocks ejecting.
    apply("--snapshot-writing");
    ASSERT_EQ(model->diagnoses().size(), 1u);
    const Diagnosis& copying = model->diagnoses().at(first().id());
    ASSERT_EQ(copying.files.size(), 1u);
    EXPECT_EQ(copying.files[0].path, first().primaryVolume().path + "/video.mp4");
    EXPECT_EQ(copying.files[0].access, "w");
    EXPECT_TRUE(model->visibleDiagnoses().empty());
    EXPECT_EQ(model->accessSummaries().at(first().id()), (AccessSummary{1, 1, true}));
    EXPECT_FALSE(model->canEject(first()));
}

TEST_F(SnapshotScene, PagesAndTheEmptyList) {
    struct Case {
        const char* scene;
        double height;
    };
    // Each page scene is applied to a fresh model, so the heights 452 and 500 come from that scene
    // alone. The checks after the loop read the model left behind by the spotlight scene.
    for (const Case& c : {Case{"--snapshot-settings", 452}, Case{"--snapshot-spotlight", 500}}) {
        makeModel(true);
        apply(c.scene);
        EXPECT_EQ(model->panelHeight(), c.height) << c.scene;
    }
    EXPECT_EQ(model->spotlightStatus(), SpotlightStatus::disabled);
    EXPECT_EQ(model->indexingControl(), IndexingControl{}) << "the preview's page has the switch";
    // Rebuilt so that the indexing-tracker scene starts from the plain sample.
    makeModel(true);
    apply("--snapshot-indexing-tracker");
    EXPECT_EQ(model->settingsDriveID(), first().id());
    EXPECT_EQ(model->spotlightStatus(), SpotlightStatus::enabled);
    EXPECT_EQ(model->indexingControl(),
              (IndexingControl{IndexingDecider::removableIndexed, {"/usr/bin/gnome-control-center", "search"}}));
    makeModel(true);
    // The height of the sample with its drives is taken before the empty scene is applied, so the
    // empty list must make the panel shorter.
    const double withDrives = model->panelHeight();
    apply("--snapshot-empty");
    EXPECT_TRUE(model->drives().empty());
    EXPECT_TRUE(model->diagnoses().empty());
    EXPECT_LT(model->panelHeight(), withDrives);
}

TEST_F(SnapshotScene, UnknownOrPlainScenesLeaveTheSampleAsItIs) {
    const auto drives = model->drives();
    const auto visible = model->visibleDiagnoses();
    const auto files = model->diagnoses().at(drives.front().id()).files;
    // Plain flags, an unknown flag and the empty string are applied one after another to the same
    // model. Each must leave the drives, the visible diagnoses and the first drive's files equal
    // to the sample, and keep its failure set.
    for (const char* scene : {"--snapshot", "--snapshot-light", "--snapshot-bogus", ""}) {
        apply(scene);
        EXPECT_EQ(model->drives(), drives) << scene;
        EXPECT_EQ(model->visibleDiagnoses(), visible) << scene;
        EXPECT_EQ(model->diagnoses().at(drives.front().id()).files, files) << scene;
        EXPECT_TRUE(model->diagnoses().at(drives.front().id()).failure) << scene;
    }
}

}  // namespace
}  // namespace vantrel::testing
