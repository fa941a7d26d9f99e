// A path names one mount: the drive acted on is that mount's, never the one
// on top of it, never one that took its place meanwhile, and a loop device is
// detached only while it still holds the image that was checked. Real disk
// images on loop devices; the races are made to happen at fixed points.
#include "LoopDisk.h"
#include "ProbeHolder.h"
#include "RealSystem.h"
#include "UnresponsiveFuse.h"
#include "catalog/DiskCatalog.h"
#include "commands/CommandRunner.h"
#include "platform/linux/DirectRelease.h"
#include "platform/linux/LinuxEjector.h"
#include "platform/linux/LinuxPorts.h"
#include "platform/linux/LinuxVolumeSource.h"
#include "platform/linux/MountTable.h"
#include "text/L10n.h"
#include "text/VantrelError.h"
#include "Skips.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::isAttached;
using testing::isMounted;
using testing::LoopDisk;
using testing::MountRoot;
using testing::Partition;
using testing::runVantrel;

class RealWrongDrive : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = testing::realDrivesUnavailable()) VANTREL_SKIP_BECAUSE(*reason);
        if (auto reason = testing::enterPrivateMountNamespace()) VANTREL_SKIP_BECAUSE(*reason);
    }

    std::unique_ptr<LoopDisk> makeDisk(const std::string& label, const std::string& folder) {
        std::unique_ptr<LoopDisk> disk;
        EXPECT_NO_THROW(disk = std::make_unique<LoopDisk>(root.path(), std::vector<Partition>{{"ext4", label, folder, 12}},
                                                          false));
        return disk;
    }

    MountRoot root;
};

// The mount id of the mount visible at `target` in this namespace; 0 for none.
int visibleMountId(const std::string& target) {
    const MountTable table = MountTable::read("/proc/self/mountinfo");
    const MountEntry* top = table.visibleAt(target);
    return top ? top->id : 0;
}

// Paths that reach a drive's mount while another drive is mounted on top of
// it: both modes refuse, and the drive on top stays where it is.
TEST_F(RealWrongDrive, ACoveredMountIsNeverTakenForTheOneOnTop) {
    auto below = makeDisk("BELOW", "shared");
    ASSERT_TRUE(below);
    const std::string mountPoint = below->mountPoints()[0];
    std::ofstream(mountPoint + "/below.txt") << "below";
    testing::ProbeHolder inside("cwd", mountPoint);
    ASSERT_GT(inside.pid(), 0);
    const int opened = ::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    auto above = makeDisk("ABOVE", "shared");  // the same folder: stacked on top
    ASSERT_TRUE(above);
    ASSERT_NE(visibleMountId(mountPoint), 0);

    const std::string paths[] = {
        "/proc/" + std::to_string(inside.pid()) + "/cwd",
        "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(opened),
    };
    for (const auto& path : paths) {
        for (const char* mode : {"--diagnose", "--eject"}) {
            const CommandResult r = runVantrel({mode, path});
            EXPECT_EQ(r.status, 1) << mode << " " << path << ": " << r.output << r.error;
            EXPECT_NE(r.error.find(L10n::text("drive.mountCovered")), std::string::npos) << r.error;
            EXPECT_EQ(r.output.find("EJECTED"), std::string::npos) << r.output;
        }
    }
    EXPECT_TRUE(isAttached(above->name())) << "the drive on top was ejected";
    EXPECT_TRUE(isAttached(below->name()));
    const MountTable table = MountTable::read("/proc/self/mountinfo");
    const MountEntry* top = table.visibleAt(mountPoint);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->source, above->device());
    ::close(opened);

    // Its own mount point still leads to the drive on top, as before.
    const CommandResult onTop = runVantrel({"--diagnose", mountPoint});
    EXPECT_EQ(onTop.status, 0) << onTop.error;
}

// Mounts `device` at `target` until the mount gets the id `wanted`, which
// the kernel hands out again once the mount that had it is gone. Mounts that
// got another id stay stacked below (the same file system): only the top one
// counts. Whether it worked.
bool mountWithId(const std::string& device, const std::string& target, int wanted) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (::mount(device.c_str(), target.c_str(), "ext4", 0, nullptr) != 0) return false;
        const int id = visibleMountId(target);
        if (id == wanted) return true;
        // A higher id: the wanted one is not free yet (the kernel frees it a
        // moment after the unmount). A lower one fills a gap, and stays.
        if (id > wanted) {
            ::umount2(target.c_str(), 0);
            std::this_thread::sleep_for(2ms);
        }
    }
    return false;
}

// The named mount goes between the two looks of the lookup, and another
// drive's new mount receives its id: the lookup must not lead to that drive.
TEST_F(RealWrongDrive, AMountIdTakenByAnotherDriveMeanwhile) {
    auto named = makeDisk("NAMED", "named");
    auto other = makeDisk("OTHER", "other");
    ASSERT_TRUE(named && other);
    const std::string namedPoint = named->mountPoints()[0], otherPoint = other->mountPoints()[0];
    other->unmount(0);
    fs::create_directories(otherPoint);
    const int id = visibleMountId(namedPoint);
    ASSERT_NE(id, 0);

    LinuxVolumeSource volumes;
    bool raced = false;
    volumes.setLookupHook([&] {
        if (::umount2(namedPoint.c_str(), 0) != 0) return;
        raced = mountWithId(other->device(), otherPoint, id);
    });
    const SystemPorts& real = linuxPorts();
    const SystemPorts ports{real.diskTools,  real.arbitration, volumes,       real.administrator, real.openFiles,
                            real.processes, real.loginItems, real.indexing, real.previewServices};
    std::string error;
    std::string found;
    try {
        found = DiskCatalog::containing(ports, namedPoint).bsdName;
    } catch (const VantrelError& e) {
        error = e.what();
    }
    if (!raced) {
        while (::umount2(otherPoint.c_str(), 0) == 0) {}
        VANTREL_MACHINE_CANNOT("mount-id-not-reused");
    }
    EXPECT_NE(found, other->name()) << "the other drive was taken for the named one";
    EXPECT_EQ(error, L10n::text("drive.removedOrChanged"));
    EXPECT_TRUE(isMounted(otherPoint));
    while (::umount2(otherPoint.c_str(), 0) == 0) {}
}

// Steps that give the loop device's number up and attach another image to it
// just before the detach, as another program could.
class SwappedBeforeDetach : public ReleaseSteps {
public:
    explicit SwappedBeforeDetach(std::string image) : image_(std::move(image)) {}
    Outcome unmount(const std::string& device, const MountEntry& mount, double timeout) const override {
        return direct_.unmount(device, mount, timeout);
    }
    Outcome detachLoop(const std::string& loop, const std::optional<std::string>& medium,
                       double timeout) const override {
        const std::string node = "/dev/" + loop;
        swapped = CommandRunner::run("/sbin/losetup", {"-d", node}, 30).status == 0 &&
                  CommandRunner::run("/sbin/losetup", {node, image_}, 30).status == 0;
        return direct_.detachLoop(loop, medium, timeout);
    }
    Outcome removeDisk(const std::string& disk, double timeout) const override {
        return direct_.removeDisk(disk, timeout);
    }
    mutable bool swapped = false;

private:
    DirectRelease direct_;
    std::string image_;
};

TEST_F(RealWrongDrive, ALoopNumberTakenAgainBeforeTheDetach) {
    auto disk = makeDisk("FIRST", "first");
    ASSERT_TRUE(disk);
    const std::string image = (fs::temp_directory_path() / ("vantrel-second-" + std::to_string(::getpid()))).string();
    std::ofstream(image).close();
    fs::resize_file(image, 4 * 1024 * 1024);
    const LinuxSysfs sysfs;
    const std::optional<std::string> medium = sysfs.diskSequence(disk->name());
    ASSERT_TRUE(medium) << "this kernel gives no disk sequence numbers";

    auto steps = std::make_shared<SwappedBeforeDetach>(image);
    const LinuxEjector ejector(sysfs, steps);
    const CommandResult r = ejector.eject(disk->name(), medium, 30);
    ASSERT_TRUE(steps->swapped) << "the loop device could not be given another image";
    EXPECT_NE(r.status, 0) << "the new image was detached and called an ejection";
    EXPECT_NE(r.error.find("now holds another disk image"), std::string::npos) << r.error;
    // The image nobody named is still attached.
    const CommandResult backing = CommandRunner::run("/sbin/losetup", {"-n", "-O", "BACK-FILE", disk->device()}, 30);
    EXPECT_NE(backing.output.find(image), std::string::npos) << backing.output << backing.error;
    CommandRunner::run("/sbin/losetup", {"-d", disk->device()}, 30);
    fs::remove(image);
}

}  // namespace
}  // namespace vantrel
