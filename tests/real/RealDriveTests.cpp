// The real program against real disk images on loop devices, mounted under /media.
#include "LoopDisk.h"
#include "RealSystem.h"
#include "records/Drive.h"
#include "commands/CommandRunner.h"
#include "Skips.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>

namespace vantrel {
namespace {

using testing::LoopDisk;
using testing::MountRoot;
using testing::Partition;

using testing::runVantrel;

// The listed drives that belong to the given loop devices, in listing order.
std::vector<Drive> listedDrives(const std::vector<const LoopDisk*>& disks, const std::string& flag = "--list",
                                std::vector<std::string> extra = {}) {
    // Builds the command line as the flag followed by any extra words, then requires a zero status
    // and nothing on stderr before parsing the JSON array into Drive records.
    std::vector<std::string> arguments{flag};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    CommandResult r = runVantrel(arguments);
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(r.error, "");
    std::vector<Drive> all = nlohmann::json::parse(r.output).get<std::vector<Drive>>();
    std::vector<Drive> ours;
    // The outer loop walks the program's listing, so the result keeps the program's order, not the
    // order of the disks passed in.
    for (const auto& d : all)
        for (const auto* disk : disks)
            if (d.bsdName == disk->name()) ours.push_back(d);
    return ours;
}

// `stat -c %d` prints the device number of the file system holding the path, in decimal; it is
// compared with each volume's deviceNumber below.
std::uint64_t statDevice(const std::string& path) {
    return std::stoull(testing::mustRun("/usr/bin/stat", {"-c", "%d", path}));
}

class RealDrives : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test is skipped when realDrivesUnavailable() gives a reason.
        if (auto reason = testing::realDrivesUnavailable()) VANTREL_SKIP_BECAUSE(*reason);
    }
    // The second file system: FAT where the kernel has it, else btrfs.
    static std::string secondType() {
        if (testing::kernelSupports("vfat") && std::filesystem::exists("/sbin/mkfs.vfat")) return "vfat";
        return "btrfs";
    }
};

TEST_F(RealDrives, NothingMountedListsNothing) {
    CommandResult r = runVantrel({"--list"});
    EXPECT_EQ(r.status, 0);
    // Drives of the machine's own would also be listed; the machine is marked as unable to run
    // this, but the expectation still fails on it.
    if (r.output != "[]\n") VANTREL_MACHINE_CANNOT("own-external-drives") << "this machine has external drives of its own:\n" << r.output;
    EXPECT_EQ(r.output, "[]\n");
}

TEST_F(RealDrives, ListsImagesInNameOrderWithTheirVolumes) {
    MountRoot root;
    const std::string second = secondType();
    // The btrfs fallback needs its mkfs tool as well.
    if (second == "btrfs" && !std::filesystem::exists("/sbin/mkfs.btrfs")) VANTREL_SKIP() << "no mkfs.btrfs";
    std::unique_ptr<LoopDisk> photos10, photos9, split;
    ASSERT_NO_THROW({
        photos10 = std::make_unique<LoopDisk>(root.path(),
                                              std::vector<Partition>{{"ext4", "Photos 10", "Photos 10", 16}}, false);
        photos9 = std::make_unique<LoopDisk>(
            root.path(), std::vector<Partition>{{second, second == "vfat" ? "PHOTOS 9" : "Photos 9", "Photos 9", 120}},
            false);
        split = std::make_unique<LoopDisk>(root.path(),
                                           std::vector<Partition>{{"ext4", "Photos 9 Export", "Export", 12},
                                                                  {"ext4", "Photos 9 Backup", "Backup", 12}},
                                           true);
    });

    // The expected order is Photos 9, then the split disk, then Photos 10. A plain byte compare
    // would put "Photos 10" first, because '1' sorts before '9'; here 9 comes before 10 as a
    // number.
    std::vector<Drive> drives = listedDrives({photos10.get(), photos9.get(), split.get()});
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[0].bsdName, photos9->name());
    EXPECT_EQ(drives[1].bsdName, split->name());
    EXPECT_EQ(drives[2].bsdName, photos10->name());
    // A drive with several volumes is named by their labels joined with ", " in sorted order, so
    // Backup comes before Export.
    EXPECT_EQ(drives[1].name, "Photos 9 Backup, Photos 9 Export");
    ASSERT_EQ(drives[1].volumes.size(), 2u);
    // Volumes are sorted by name as well: the Backup volume is on the second partition, yet it
    // comes first.
    EXPECT_EQ(drives[1].volumes[0].bsdName, split->name() + "p2");
    for (const auto& d : drives) {
        EXPECT_EQ(d.kind, "Image disque");
        EXPECT_GT(d.totalBytes, 0);
        for (const auto& v : d.volumes) {
            EXPECT_FALSE(v.uuid.empty()) << v.path;
            // The volume's device number must match what the kernel reports for its mount point.
            EXPECT_EQ(v.deviceNumber, statDevice(v.path)) << v.path;
            EXPECT_GT(v.totalBytes, 0);
            EXPECT_GE(v.availableBytes, 0);
            EXPECT_FALSE(v.readOnly);
        }
    }

    // Further words after the flag are ignored: the same drives are listed.
    const CommandResult plain = runVantrel({"--list"});
    const CommandResult extra = runVantrel({"--list", "extra", "--words"});
    EXPECT_EQ(extra.status, 0);
    EXPECT_EQ(extra.output, plain.output);

    // Unmounting one volume gives the drive a new identity.
    const std::string before = drives[1].id();
    split->unmount(0);
    std::vector<Drive> after = listedDrives({split.get()});
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0].id(), before);
    EXPECT_EQ(after[0].name, "Photos 9 Backup");
}

TEST_F(RealDrives, AwkwardLabelsAndPathsKeepTheListingValid) {
    MountRoot root;
    std::unique_ptr<LoopDisk> disk;
    // The folder holds an apostrophe, quotes and a newline; the label holds a quote, a backslash
    // and the byte 0xFF.
    const std::string label = "q\"b\\\xFF";  // quote, backslash, a byte that is not UTF-8
    const std::string folder = "it's \"odd\"\nline";
    ASSERT_NO_THROW({
        disk = std::make_unique<LoopDisk>(root.path(), std::vector<Partition>{{"ext4", label, folder, 16}}, false);
    });
    std::vector<Drive> drives = listedDrives({disk.get()});
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].volumes[0].path, root.path() + "/" + folder);
    // The quote and the backslash come back as they were, and 0xFF comes back as EF BF BD, the
    // UTF-8 form of U+FFFD, the replacement character. The listing stays valid JSON.
    EXPECT_EQ(drives[0].name, "q\"b\\\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vantrel
