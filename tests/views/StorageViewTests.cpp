// A volume's free space, bar and warning, and a drive's list of volumes.

#include "CardTesting.h"

#include "text/ByteText.h"
#include "views/DriveStorageView.h"
#include "views/IconLabel.h"
#include "views/StorageBar.h"
#include "views/TextLabel.h"
#include "views/VolumeStorageView.h"

#include <memory>

namespace vantrel::testing {
namespace {

using views::VolumeStorageView;

// The expected classification: no warning, low, critical, or figures that cannot be trusted.
enum class Level { none, low, critical, unknown };

struct StorageCase {
    const char* name;
    std::int64_t total;
    std::int64_t available;
    Level level;
};
// Lets the test output print a case by its name.
void PrintTo(const StorageCase& c, std::ostream* out) { *out << c.name; }

class VolumeStorage : public ViewFixture, public ::testing::WithParamInterface<StorageCase> {};

TEST_P(VolumeStorage, WarningFigureColourBarAndAccessibilityAgree) {
    const StorageCase c = GetParam();
    MountedVolume volume = makeDrive("disk6", {"NIKON"}).volumes.front();
    volume.totalBytes = c.total;
    volume.availableBytes = c.available;

    // The warning is worked out from the two figures alone, without a view.
    const auto warning = VolumeStorageView::warning(c.total, c.available);
    // Critical gives "storage.almostFull", low gives "storage.lowSpace", and none or unknown give
    // no warning.
    const char* warningKey = c.level == Level::critical ? "storage.almostFull"
                             : c.level == Level::low    ? "storage.lowSpace"
                                                        : nullptr;
    if (warningKey) {
        ASSERT_TRUE(warning);
        EXPECT_EQ(warning->key, warningKey);
        EXPECT_EQ(warning->text, key(warningKey));
    } else {
        EXPECT_FALSE(warning);
    }

    // Each case is laid out four ways: compact or full width, light or dark palette.
    for (bool compact : {true, false}) {
        for (bool darkMode : {false, true}) {
            const QPalette& palette = darkMode ? dark : light;
            SCOPED_TRACE(std::string(compact ? "compact, " : "full, ") + (darkMode ? "dark" : "light"));
            VolumeStorageView view(volume, false, compact);
            view.setPalette(palette);
            // The compact column is 126 wide, the full one 360.
            layOut(&view, compact ? 126 : 360);

            // With unknown figures only the unavailable line shows; bar and figure are hidden.
            const bool known = c.level != Level::unknown;
            EXPECT_EQ(shows(view.unavailableLabel(), &view), !known);
            EXPECT_EQ(shows(view.bar(), &view), known);
            EXPECT_EQ(shows(view.availableLabel(), &view), known);
            EXPECT_EQ(shows(view.warningLabel(), &view), warningKey != nullptr);
            if (!known) {
                EXPECT_EQ(view.unavailableLabel()->text(), key("storage.unavailable"));
                EXPECT_EQ(view.unavailableLabel()->colour(), views::secondary(palette));
                EXPECT_EQ(accessible(&view, QAccessible::Value), key("storage.unavailable"));
                // The remaining checks need real figures.
                continue;
            }
            // Critical uses the critical colour, low uses amber, and no warning uses blue.
            const QColor level = c.level == Level::critical ? views::storageCritical(palette)
                                 : c.level == Level::low    ? views::amber(palette)
                                                            : views::blue(palette);
            EXPECT_EQ(view.bar()->levelColour(), level);
            // The bar's used share is the used bytes over total: 64'000'000'000 with 3'200'000'000
            // free gives 0.95.
            EXPECT_DOUBLE_EQ(view.bar()->used(), double(c.total - c.available) / double(c.total));
            // The free figure stays in the primary colour unless there is a warning, then it takes
            // the level's colour.
            EXPECT_EQ(view.availableLabel()->colour(), c.level == Level::none ? views::primary(palette) : level);
            EXPECT_EQ(view.availableLabel()->text(), key("storage.available", {ByteText::format(c.available)}));
            EXPECT_EQ(view.totalLabel()->text(), key("storage.outOfTotal", {ByteText::format(c.total)}));
            EXPECT_EQ(view.totalLabel()->colour(), views::secondary(palette));
            if (warningKey) {
                EXPECT_EQ(view.warningLabel()->text(), key(warningKey));
                EXPECT_EQ(view.warningLabel()->colour(), level);
                EXPECT_EQ(view.warningLabel()->symbol(), "exclamationmark.circle");
            }
            QString details = key("storage.details", {ByteText::format(c.available), ByteText::format(c.total),
                                                      ByteText::format(c.total - c.available)});
            // With a warning, its text is appended after a space and ends in a period; the tooltip
            // repeats the same text.
            if (warningKey) details += " " + key(warningKey) + ".";
            EXPECT_EQ(accessible(&view, QAccessible::Value), details);
            EXPECT_EQ(views::toolTipText(&view), details);
        }
    }
}

// Five percent free is critical, seven and exactly ten percent are low, 10.1 percent gives no
// warning; a negative figure, a zero total or more free than total are unknown.
INSTANTIATE_TEST_SUITE_P(
    Views, VolumeStorage,
    ::testing::Values(StorageCase{"FivePercentFree", 64'000'000'000, 3'200'000'000, Level::critical},
                      StorageCase{"SevenPercentFree", 1000, 70, Level::low},
                      StorageCase{"TenPercentFree", 64'000'000'000, 6'400'000'000, Level::low},
                      StorageCase{"TenPointOnePercentFree", 1000, 101, Level::none},
                      StorageCase{"Full", 1000, 0, Level::critical},
                      StorageCase{"UnknownAvailable", 1000, -1, Level::unknown},
                      StorageCase{"NoTotal", 0, 0, Level::unknown},
                      StorageCase{"MoreAvailableThanTotal", 1000, 1001, Level::unknown}),
    [](const auto& info) { return std::string(info.param.name); });

// A compact view named "storage-" plus the volume's BSD name hides the name but still reads it
// through "storage.volumeLabel".
TEST_F(ViewFixture, AVolumeReadsAsOneElementNamedByItsVolume) {
    const Drive drive = makeDrive("disk6", {"NIKON"});
    VolumeStorageView unnamed(drive.volumes.front(), false, true);
    EXPECT_EQ(unnamed.objectName(), "storage-disk6s1");
    EXPECT_FALSE(shows(unnamed.nameLabel(), &unnamed));
    EXPECT_EQ(accessible(&unnamed, QAccessible::Name), key("storage.volumeLabel", {std::string("NIKON")}));
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&unnamed);
    ASSERT_TRUE(element);
    // The view is read as a single element with no children.
    EXPECT_EQ(element->childCount(), 0) << "figures and bar are not read one by one";

    // Showing the name, the view is read as the bare name.
    VolumeStorageView named(drive.volumes.front(), true, false);
    EXPECT_TRUE(shows(named.nameLabel(), &named));
    EXPECT_EQ(named.nameLabel()->text(), "NIKON");
    EXPECT_EQ(accessible(&named, QAccessible::Name), "NIKON");
}

struct VolumeCountCase {
    const char* name;
    std::vector<std::string> volumes;
};
void PrintTo(const VolumeCountCase& c, std::ostream* out) { *out << c.name; }

class DriveStorage : public ViewFixture, public ::testing::WithParamInterface<VolumeCountCase> {};

// Names show only with several volumes; each volume view follows the drive's order, and here every
// one is compact.
TEST_P(DriveStorage, NamesVolumesOnlyWhenThereAreSeveral) {
    const Drive drive = makeDrive("disk6", GetParam().volumes);
    views::DriveStorageView view(drive, true);
    const auto volumes = view.volumeViews();
    ASSERT_EQ(volumes.size(), drive.volumes.size());
    const bool several = drive.volumes.size() > 1;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        EXPECT_EQ(volumes[i]->volume(), drive.volumes[i]);
        EXPECT_EQ(volumes[i]->showsName(), several);
        EXPECT_TRUE(volumes[i]->isCompact());
        EXPECT_EQ(volumes[i]->objectName(), "storage-" + views::qt(drive.volumes[i].bsdName));
        EXPECT_EQ(accessible(volumes[i], QAccessible::Name),
                  several ? views::qt(drive.volumes[i].name) : key("storage.volumeLabel", {drive.volumes[i].name}));
    }
}

INSTANTIATE_TEST_SUITE_P(Views, DriveStorage,
                         ::testing::Values(VolumeCountCase{"OneVolume", {"NIKON"}},
                                           VolumeCountCase{"ThreeVolumes", {"A", "B", "C"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Volume views are matched to volumes, not to places, so moved volumes keep their views.
TEST_F(ViewFixture, VolumeViewsAreKeptByIdentityAcrossRedraws) {
    Drive drive = makeDrive("disk6", {"A", "B", "C"});
    views::DriveStorageView view(drive, false);
    const auto before = view.volumeViews();

    // B fills up, C goes, A and B swap places, D arrives.
    Drive next = drive;
    // B left with 10 bytes free must come back with the almost-full warning.
    next.volumes[1].availableBytes = 10;
    // New order: B, A, then D; C is dropped.
    next.volumes = {next.volumes[1], next.volumes[0], makeDrive("disk6", {"A", "B", "C", "D"}).volumes[3]};
    view.sync(next);
    // Queued events run before the child views are counted.
    QCoreApplication::processEvents();
    const auto after = view.volumeViews();
    ASSERT_EQ(after.size(), 3u);
    // B's view moved to first, A's to second, and D got a new view.
    EXPECT_EQ(after[0], before[1]);
    EXPECT_EQ(after[1], before[0]);
    EXPECT_NE(after[2], before[2]);
    EXPECT_EQ(after[0]->warningLabel()->text(), key("storage.almostFull"));
    EXPECT_EQ(view.findChildren<VolumeStorageView*>().size(), 3u) << "the gone volume's view is deleted";

    // Back to one volume: its name is no longer shown.
    next.volumes.resize(1);
    view.sync(next);
    ASSERT_EQ(view.volumeViews().size(), 1u);
    EXPECT_FALSE(view.volumeViews()[0]->showsName());
}

TEST_F(ViewFixture, LongVolumeNamesStayWithinTwoLinesOfTheCompactColumn) {
    // A 300-character name and one with markup and a line break.
    Drive drive = makeDrive("disk6", {std::string(300, 'W'), "<b>x</b>\nsecond line"});
    views::DriveStorageView view(drive, true);
    view.setFixedWidth(126);
    layOut(&view, 126);
    const auto volumes = view.volumeViews();
    EXPECT_TRUE(volumes[0]->nameLabel()->isTruncated());
    // The name's height stays within two lines of its font plus one pixel.
    EXPECT_LE(volumes[0]->nameLabel()->height(), 2 * QFontMetrics(volumes[0]->nameLabel()->font()).height() + 1);
    // The markup and line break are kept in the label's text just as given.
    EXPECT_EQ(volumes[1]->nameLabel()->text(), "<b>x</b>\nsecond line");
    // Nothing in the view extends past the 126-pixel column.
    EXPECT_LE(widestExtent(&view), 126);
}

}  // namespace
}  // namespace vantrel::testing
