// Finding what holds a real drive and ejecting it for real: disk images on
// loop devices, mounted under /media, held by a child process.
#include "LoopDisk.h"
#include "ProbeHolder.h"
#include "RealSystem.h"
#include "records/Drive.h"
#include "commands/CommandRunner.h"
#include "platform/linux/LinuxProcessTable.h"
#include "records/EjectionFailure.h"
#include "records/OpenFile.h"
#include "text/L10n.h"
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
using testing::isAttached;
using testing::isMounted;

// Drives real loop-device disks through the vantrel command and checks the system state it leaves
// behind. Each test builds a LoopDisk under a MountRoot and may start a Holder child that keeps a
// file open. It then runs vantrel with --diagnose, --eject or --list, parses the JSON output into
// OpenFile, EjectionFailure or Drive records, and checks isMounted and isAttached. Order matters:
// an eject while the holder lives must refuse with status 2 and leave the held volume mounted, and
// only after holder.end() may a second eject print EJECTED and detach the disk. The fixture skips
// every test when real drives cannot be used or lsof is absent.
CommandResult vantrel(const std::vector<std::string>& arguments) { return testing::runVantrel(arguments); }

// A child that keeps `path` open for writing until it is ended.
class Holder : public testing::ProbeHolder {
public:
    // Fixes the probe's mode to "write", so the diagnosis is expected to report the file with a
    // write access letter.
    explicit Holder(const std::string& path) : ProbeHolder("write", path) {}
};

class RealEject : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = testing::realDrivesUnavailable()) VANTREL_SKIP_BECAUSE(*reason);
        // Skips rather than fails when lsof is missing at /usr/bin/lsof.
        if (!std::filesystem::exists("/usr/bin/lsof")) VANTREL_SKIP() << "lsof is not installed";
    }
};

TEST_F(RealEject, DiagnoseThenEjectOnceTheHolderEnds) {
    MountRoot root;
    std::unique_ptr<LoopDisk> disk;
    ASSERT_NO_THROW({
        disk = std::make_unique<LoopDisk>(root.path(), std::vector<Partition>{{"ext4", "Held", "Held", 16}}, false);
    });
    const std::string mount = disk->mountPoints()[0];
    const std::string file = mount + "/report.txt";
    Holder holder(file);
    ASSERT_GT(holder.pid(), 0);
    LinuxProcessTable processes;
    // Read while the holder is running, so that the identity the diagnosis reports for this pid
    // can be compared against it below.
    const std::optional<ProcessIdentity> identity = ProcessIdentity::read(processes, holder.pid());
    ASSERT_TRUE(identity);

    CommandResult diagnosed = vantrel({"--diagnose", mount});
    ASSERT_EQ(diagnosed.status, 0) << diagnosed.error;
    auto files = nlohmann::json::parse(diagnosed.output).get<std::vector<OpenFile>>();
    auto held = std::find_if(files.begin(), files.end(),
                             [&](const OpenFile& f) { return f.pid == holder.pid() && f.path == file; });
    ASSERT_NE(held, files.end()) << diagnosed.output;
    EXPECT_EQ(held->command, "hold-probe");
    // The holder opens the file for writing, and either "w" or "u" is accepted as its access
    // letter.
    EXPECT_TRUE(held->access == "w" || held->access == "u") << held->access;
    EXPECT_EQ(held->type, "REG");
    EXPECT_EQ(held->processIdentity, identity);

    CommandResult refused = vantrel({"--eject", mount});
    EXPECT_EQ(refused.status, 2) << refused.output << refused.error;
    // A bare "BLOCKED" line carries no detail. Only a JSON answer is checked for the busy message,
    // the holder's pid and the probe's executable path.
    if (refused.output != "BLOCKED\n") {
        auto failure = nlohmann::json::parse(refused.output).get<EjectionFailure>();
        EXPECT_NE(failure.rawMessage.find("busy"), std::string::npos) << failure.rawMessage;
        // As root every process can be looked at, so the one holder is named.
        EXPECT_EQ(failure.pid, holder.pid()) << failure.rawMessage;
        EXPECT_EQ(failure.executable, testing::ProbeHolder::probePath());
    }
    EXPECT_TRUE(isMounted(mount));
    EXPECT_TRUE(isAttached(disk->name())) << "nothing is released while the drive is held";

    // Ending the holder releases the file, so the same eject that was refused above must now
    // unmount the volume and detach the disk.
    holder.end();
    CommandResult ejected = vantrel({"--eject", mount});
    EXPECT_EQ(ejected.status, 0) << ejected.output << ejected.error;
    EXPECT_EQ(ejected.output, "EJECTED\n");
    EXPECT_FALSE(isMounted(mount));
    EXPECT_FALSE(isAttached(disk->name()));
}

TEST_F(RealEject, OnlyTheHeldVolumeStays) {
    MountRoot root;
    std::unique_ptr<LoopDisk> disk;
    ASSERT_NO_THROW({
        disk = std::make_unique<LoopDisk>(
            root.path(), std::vector<Partition>{{"ext4", "Free", "Free", 12}, {"ext4", "Busy", "Busy", 12}}, true);
    });
    Holder holder(disk->mountPoints()[1] + "/open.txt");
    ASSERT_GT(holder.pid(), 0);

    // Ejecting the free first volume still exits with 2 because the second volume is held, yet the
    // free one is unmounted. The list then shows the drive with only the busy volume.
    CommandResult refused = vantrel({"--eject", disk->mountPoints()[0]});
    EXPECT_EQ(refused.status, 2) << refused.output << refused.error;
    EXPECT_FALSE(isMounted(disk->mountPoints()[0]));
    EXPECT_TRUE(isMounted(disk->mountPoints()[1]));

    CommandResult listed = vantrel({"--list"});
    auto drives = nlohmann::json::parse(listed.output).get<std::vector<Drive>>();
    auto drive = std::find_if(drives.begin(), drives.end(), [&](const Drive& d) { return d.bsdName == disk->name(); });
    ASSERT_NE(drive, drives.end());
    ASSERT_EQ(drive->volumes.size(), 1u);
    EXPECT_EQ(drive->volumes[0].path, disk->mountPoints()[1]);

    holder.end();
    EXPECT_EQ(vantrel({"--eject", disk->mountPoints()[1]}).output, "EJECTED\n");
    EXPECT_FALSE(isAttached(disk->name()));
}

TEST_F(RealEject, AFolderInsideAVolumeIsNotAMountPoint) {
    MountRoot root;
    std::unique_ptr<LoopDisk> disk;
    ASSERT_NO_THROW({
        disk = std::make_unique<LoopDisk>(root.path(), std::vector<Partition>{{"ext4", "Docs", "Docs", 16}}, false);
    });
    std::filesystem::create_directory(disk->mountPoints()[0] + "/inner");
    // Both modes must treat a folder inside a volume the same way: status 1, nothing on stdout,
    // the localized not-mounted text on stderr, and the disk left attached.
    for (const char* mode : {"--eject", "--diagnose"}) {
        CommandResult r = vantrel({mode, disk->mountPoints()[0] + "/inner"});
        EXPECT_EQ(r.status, 1) << mode;
        EXPECT_EQ(r.output, "") << mode;
        EXPECT_EQ(r.error, L10n::text("drive.notMounted") + "\n") << mode;
    }
    EXPECT_TRUE(isAttached(disk->name()));
}

}  // namespace
}  // namespace vantrel
