// A desktop user's drive, for real: udev, a system bus, polkit and udisks
// run; an unprivileged user sets up and mounts a disk image through udisks,
// as a file manager would, then lists and ejects it with the program.
#include "DesktopServices.h"
#include "ProbeHolder.h"
#include "records/Drive.h"
#include "commands/CommandRunner.h"
#include "platform/linux/SdBusUdisksClient.h"
#include "records/EjectionFailure.h"
#include "Skips.h"
#include "Within.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace vantrel {
namespace {

using testing::DesktopServices;
using testing::ProbeHolder;
using testing::serviceStartSeconds;
using testing::within;
using Kind = UdisksClient::Answer::Kind;

bool isAttached(const std::string& loopName) { return fs::exists("/sys/block/" + loopName + "/loop/backing_file"); }

// Where the device is mounted; empty when it is not.
std::string mountPointOf(const std::string& device) {
    CommandResult r = CommandRunner::run(
        "/bin/findmnt", {"--noheadings", "--first-only", "--output", "TARGET", "--source", device}, 30);
    std::string target = r.output;
    while (!target.empty() && target.back() == '\n') target.pop_back();
    return target;
}

// A disk image of the user's, attached and mounted by the user through
// udisks. Whatever is left of it is undone as root at the end.
class UserImage {
public:
    UserImage(const DesktopServices& services, const std::string& label, const std::string& uuid) {
        image_ = services.userFolder() + "/" + label + ".img";
        std::ofstream(image_).close();
        fs::resize_file(image_, 24 * 1024 * 1024);
        const std::string owner = std::to_string(services.uid()) + ":" + std::to_string(services.gid());
        // The user owns the file system's root, so may create files on it.
        CommandResult made = CommandRunner::run(
            "/sbin/mkfs.ext4", {"-q", "-F", "-L", label, "-U", uuid, "-E", "root_owner=" + owner, image_}, 60);
        if (made.status != 0) throw std::runtime_error("mkfs.ext4: " + made.text());
        if (::chown(image_.c_str(), services.uid(), services.gid()) != 0) throw std::runtime_error("chown");

        try {
            attachAndMount(services);
        } catch (...) {
            release();
            throw;
        }
    }
    ~UserImage() { release(); }
    UserImage(const UserImage&) = delete;
    UserImage& operator=(const UserImage&) = delete;

    const std::string& device() const { return device_; }
    std::string name() const { return device_.substr(5); }
    const std::string& mountPoint() const { return mountPoint_; }

private:
    void attachAndMount(const DesktopServices& services) {
        CommandResult setUp =
            services.runAsUser("/usr/bin/udisksctl", {"loop-setup", "--no-user-interaction", "-f", image_});
        // "Mapped file IMAGE as /dev/loopN."
        const size_t at = setUp.output.rfind(" as /dev/loop");
        if (setUp.status != 0 || at == std::string::npos)
            throw std::runtime_error("udisksctl loop-setup: " + setUp.text());
        const size_t start = at + 4;
        const size_t end = setUp.output.find_first_not_of("/devlop0123456789", start);
        device_ = setUp.output.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // udisks offers to mount once udev has looked at the new device.
        CommandRunner::run("/bin/udevadm", {"settle", "--timeout=30"}, 40);
        CommandResult mounted;
        const bool ok = within(serviceStartSeconds, [&] {
            mounted = services.runAsUser("/usr/bin/udisksctl", {"mount", "--no-user-interaction", "-b", device_});
            return mounted.status == 0;
        });
        if (!ok) throw std::runtime_error("udisksctl mount: " + mounted.text());
        mountPoint_ = mountPointOf(device_);
    }
    // The loop device still shows this image: once released, its number
    // may already serve someone else's test.
    bool stillOurs() const {
        std::ifstream in("/sys/block/" + name() + "/loop/backing_file");
        std::string backing;
        std::getline(in, backing);
        return !backing.empty() && backing == image_;
    }
    void release() {
        if (!device_.empty() && stillOurs()) {
            for (int i = 0; i < 5 && !mountPointOf(device_).empty(); ++i)
                CommandRunner::run("/bin/umount", {mountPointOf(device_)}, 30);
            CommandRunner::run("/sbin/losetup", {"--detach", device_}, 30);
        }
        device_.clear();
        std::error_code ec;
        if (!image_.empty()) fs::remove(image_, ec);
        image_.clear();
    }

    std::string image_;
    std::string device_;
    std::string mountPoint_;
};

class RealDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { services = new DesktopServices(); }
    static void TearDownTestSuite() {
        delete services;
        services = nullptr;
    }
    void SetUp() override {
        if (services->unavailable()) VANTREL_SKIP_BECAUSE(*services->unavailable());
    }

    std::unique_ptr<UserImage> image(const std::string& label, const std::string& uuid) {
        std::unique_ptr<UserImage> made;
        try {
            made = std::make_unique<UserImage>(*services, label, uuid);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the user's image could not be set up: " << e.what();
        }
        return made;
    }

    // The program run by the user.
    CommandResult vantrel(const std::vector<std::string>& arguments) {
        return services->runAsUser(services->program(), arguments);
    }

    static DesktopServices* services;
};

DesktopServices* RealDesktop::services = nullptr;

TEST_F(RealDesktop, TheUserSeesTheImageWithItsUuid) {
    const std::string uuid = "5d3c41c2-8f1e-4b7a-9a53-0c2b9e71d4a6";
    auto disk = image("Desk Photos", uuid);
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->mountPoint(), services->mediaFolder() + "/Desk Photos");
    // What the user cannot do: read the device, where the UUID is written.
    EXPECT_NE(services->runAsUser("/usr/bin/test", {"-r", disk->device()}).status, 0);

    CommandResult listed = vantrel({"--list"});
    ASSERT_EQ(listed.status, 0) << listed.error;
    const auto drives = nlohmann::json::parse(listed.output).get<std::vector<Drive>>();
    auto drive = std::find_if(drives.begin(), drives.end(), [&](const Drive& d) { return d.bsdName == disk->name(); });
    ASSERT_NE(drive, drives.end()) << listed.output;
    ASSERT_EQ(drive->volumes.size(), 1u);
    EXPECT_EQ(drive->volumes[0].path, disk->mountPoint());
    EXPECT_EQ(drive->volumes[0].name, "Desk Photos");
    EXPECT_EQ(drive->volumes[0].uuid, uuid) << "read from udev's record, the device being closed to the user";
}

TEST_F(RealDesktop, TheUserEjectsTheImageOnceNothingHoldsIt) {
    auto disk = image("Desk Work", "0b6f7d1e-2c44-4e0e-8d35-7a9e1f60c2b3");
    ASSERT_TRUE(disk);
    const std::string mount = disk->mountPoint();
    ASSERT_FALSE(mount.empty());
    // The holder is the user's own process, from a copy of the probe the user may run.
    const std::string probe = services->userFolder() + "/hold-probe";
    fs::copy_file(ProbeHolder::probePath(), probe, fs::copy_options::overwrite_existing);
    auto asUser = services->asUser(probe, {});
    asUser.pop_back();  // the holder adds the program itself
    ProbeHolder holder("write", mount + "/notes.txt", asUser, probe);
    ASSERT_GT(holder.pid(), 0);

    CommandResult refused = vantrel({"--eject", mount});
    EXPECT_EQ(refused.status, 2) << refused.output << refused.error;
    if (refused.status == 2) {
        auto failure = nlohmann::json::parse(refused.output).get<EjectionFailure>();
        EXPECT_EQ(failure.pid, holder.pid()) << failure.rawMessage;
    }
    EXPECT_EQ(mountPointOf(disk->device()), mount);
    EXPECT_TRUE(isAttached(disk->name())) << "nothing is released while the drive is held";

    holder.end();
    CommandResult ejected = vantrel({"--eject", mount});
    EXPECT_EQ(ejected.status, 0) << ejected.output << ejected.error;
    EXPECT_EQ(ejected.output, "EJECTED\n");
    EXPECT_EQ(mountPointOf(disk->device()), "");
    EXPECT_FALSE(isAttached(disk->name()));
}

// The client's answers from the real service: as root, which polkit allows
// everything, and as a user whom no rule allows anything.
TEST_F(RealDesktop, TheServiceAnswersTheClient) {
    auto disk = image("Desk Client", "c2a0f1b4-7d3e-4f5a-8b6c-9d0e1f2a3b4c");
    ASSERT_TRUE(disk);
    SdBusUdisksClient client(services->busAddress());
    EXPECT_TRUE(client.available());
    EXPECT_FALSE(client.driveOf(disk->name())) << "a disk image has no drive";
    EXPECT_EQ(client.powerOff(disk->name(), 30).kind, Kind::unsupported);

    // A user without a rule is refused, and never asked for a password.
    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        int kind = -1;
        if (::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
            ::setresuid(65534, 65534, 65534) == 0) {
            SdBusUdisksClient asNobody(services->busAddress());
            kind = asNobody.unmount(disk->name(), 30).kind;
        }
        (void)!::write(answer[1], &kind, sizeof kind);
        ::_exit(0);
    }
    ::close(answer[1]);
    int refusedKind = -1;
    EXPECT_EQ(::read(answer[0], &refusedKind, sizeof refusedKind), static_cast<ssize_t>(sizeof refusedKind));
    ::close(answer[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(refusedKind, Kind::notAuthorized);
    EXPECT_EQ(mountPointOf(disk->device()), disk->mountPoint());

    {
        ProbeHolder holder("cwd", disk->mountPoint());
        ASSERT_GT(holder.pid(), 0);
        UdisksClient::Answer busy = client.unmount(disk->name(), 30);
        EXPECT_EQ(busy.kind, Kind::busy) << busy.message;
        EXPECT_NE(busy.message.find("org.freedesktop.UDisks2.Error.DeviceBusy"), std::string::npos) << busy.message;
        EXPECT_EQ(mountPointOf(disk->device()), disk->mountPoint());
    }
    UdisksClient::Answer unmounted = client.unmount(disk->name(), 30);
    EXPECT_EQ(unmounted.kind, Kind::done) << unmounted.message;
    EXPECT_EQ(mountPointOf(disk->device()), "");
    UdisksClient::Answer deleted = client.deleteLoop(disk->name(), 30);
    EXPECT_EQ(deleted.kind, Kind::done) << deleted.message;
    EXPECT_TRUE(within(10, [&] { return !isAttached(disk->name()); }));
}

// udev probes every new loop device and watches it for changes; the tests of
// real drives must not mind.
TEST_F(RealDesktop, RealDriveTestsPassWhileUdevRuns) {
    const auto tests = fs::read_symlink("/proc/self/exe").parent_path() / "VantrelRealDriveTests";
    ASSERT_TRUE(fs::exists(tests)) << tests;
    CommandResult r = CommandRunner::run(tests.string(), {"--gtest_filter=RealDrives.*"}, 280);
    EXPECT_EQ(r.status, 0) << r.output << r.error;
    EXPECT_FALSE(r.timedOut);
}

}  // namespace
}  // namespace vantrel
