// Labels and UUIDs as udev records them, for a user who cannot read the device.
#include "platform/linux/UdevDatabase.h"
#include "platform/linux/VolumeLabels.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// The magic passed beside each record stands for the type actually mounted, and
// volumeLabelsFromUdev checks the record's ID_FS_TYPE against it.
constexpr unsigned long ext4Magic = 0xEF53;
constexpr unsigned long vfatMagic = 0x4D44;
constexpr unsigned long fuseMagic = 0x65735546;

// decodeUdevValue turns each \x followed by two hex digits (either case) into that byte and copies
// everything else unchanged, including raw UTF-8 bytes. A \x with fewer than two hex digits after
// it stays as written, and a backslash is no escape of its own: "\\x41" keeps the first backslash
// and decodes the rest to "A". "\x00" yields a one-byte string holding a NUL, not an empty one.
TEST(UdevLabels, EncodedValuesGiveTheirBytesBack) {
    struct Case {
        const char* encoded;
        std::string decoded;
    };
    const Case cases[] = {
        {"My\\x20Stick", "My Stick"},
        {"q\\x22b\\x5c\\xff", "q\"b\\\xFF"},
        {"\\x2F\\x2f", "//"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"plain", "plain"},
        {"", ""},
        {"\\x4", "\\x4"},
        {"end\\x", "end\\x"},
        {"\\xZZ\\x41", "\\xZZA"},
        {"\\\\x41", "\\A"},
        {"\\x00", std::string(1, '\0')},
    };
    // The encoded form is printed on failure so the failing case can be told apart, even where it
    // decodes to the same text as another.
    for (const auto& c : cases) EXPECT_EQ(decodeUdevValue(c.encoded), c.decoded) << c.encoded;
}

// The cases show how values are chosen. An _ENC value wins over the plain one, and the plain one
// is used only when the _ENC one is absent. An empty value counts as none. An ext2 record is
// accepted under ext4Magic, and a type with no magic of its own (ntfs) is accepted under
// fuseMagic.
TEST(UdevLabels, RecordOfTheMountedTypeAnswers) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> record;
        unsigned long magic;
        std::optional<std::string> label;
        std::optional<std::string> uuid;
    };
    const Case cases[] = {
        {"encoded forms win",
         {{"ID_FS_TYPE", "ext4"},
          {"ID_FS_LABEL", "My_Stick"},
          {"ID_FS_LABEL_ENC", "My\\x20Stick"},
          {"ID_FS_UUID", "b826-40"},
          {"ID_FS_UUID_ENC", "b826-40"}},
         ext4Magic,
         "My Stick",
         "b826-40"},
        {"plain forms where the encoded are missing",
         {{"ID_FS_TYPE", "ext2"}, {"ID_FS_LABEL", "Old"}, {"ID_FS_UUID", "1234"}},
         ext4Magic,
         "Old",
         "1234"},
        {"no label", {{"ID_FS_TYPE", "vfat"}, {"ID_FS_UUID_ENC", "ABCD-1234"}}, vfatMagic, std::nullopt, "ABCD-1234"},
        {"empty values are none",
         {{"ID_FS_TYPE", "vfat"}, {"ID_FS_LABEL_ENC", ""}, {"ID_FS_UUID", ""}},
         vfatMagic,
         std::nullopt,
         std::nullopt},
        {"a file system the kernel does not name by magic",
         {{"ID_FS_TYPE", "ntfs"}, {"ID_FS_LABEL_ENC", "Win"}},
         fuseMagic,
         "Win",
         std::nullopt},
    };
    for (const auto& c : cases) {
        auto labels = volumeLabelsFromUdev(c.record, c.magic);
        // ASSERT rather than EXPECT, because the next two lines read through the optional.
        ASSERT_TRUE(labels) << c.what;
        EXPECT_EQ(labels->label, c.label) << c.what;
        EXPECT_EQ(labels->uuid, c.uuid) << c.what;
    }
}

// Records are refused when they give no type or an empty one, or when their type disagrees with
// the magic. A vfat record under ext4Magic is treated as the image that was there before, so a
// stale record is never reported for the new mount.
TEST(UdevLabels, RecordThatCannotDescribeTheMountIsLeft) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> record;
        unsigned long magic;
    };
    const Case cases[] = {
        {"nothing recorded", {}, ext4Magic},
        {"no file system found", {{"ID_FS_LABEL_ENC", "X"}}, ext4Magic},
        {"empty type", {{"ID_FS_TYPE", ""}, {"ID_FS_UUID", "1"}}, ext4Magic},
        {"the image that was there before", {{"ID_FS_TYPE", "vfat"}, {"ID_FS_UUID", "OLD-0001"}}, ext4Magic},
        {"a partition table, not a file system", {{"ID_FS_TYPE", ""}, {"ID_PART_TABLE_TYPE", "gpt"}}, vfatMagic},
    };
    for (const auto& c : cases) EXPECT_FALSE(volumeLabelsFromUdev(c.record, c.magic)) << c.what;
}

// Only presence is checked here: the list may hold more keys or another order, but each property
// read by volumeLabelsFromUdev must be asked for.
TEST(UdevLabels, AskedForEveryPropertyTheRecordIsReadFrom) {
    const auto keys = udevLabelKeys();
    for (const char* key : {"ID_FS_TYPE", "ID_FS_LABEL_ENC", "ID_FS_LABEL", "ID_FS_UUID_ENC", "ID_FS_UUID"})
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
}

}  // namespace
}  // namespace vantrel
