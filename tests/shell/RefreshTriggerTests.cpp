// The events that refresh the drive list, for real: the kernel's mount table
// and udev's disk events, heard on the event loop.
#include "platform/linux/MountTableWatcher.h"
#include "platform/linux/UdevMonitor.h"
#include "Skips.h"

#include "commands/CommandRunner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace vantrel::shell {
namespace {

// Counts the calls of a trigger's callback and runs the event loop until
// enough of them came; the deadline only bounds a wait for a real event.
class Calls {
public:
    std::function<void()> callback() {
        return [this] {
            ++count_;
            if (loop_) loop_->quit();
        };
    }
    int count() const { return count_; }

    bool waitFor(int wanted, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(limit);
        loop_ = &loop;
        while (count_ < wanted && deadline.isActive()) loop.exec();
        loop_ = nullptr;
        return count_ >= wanted;
    }

    // Runs what is already due, the queued calls included.
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

private:
    int count_ = 0;
    QEventLoop* loop_ = nullptr;
};

// A tmpfs mounted for the test; unmounted when it goes, also after a failure.
class TmpfsMount {
public:
    explicit TmpfsMount(const std::string& path) : path_(path) {
        if (::mount("vantrel-test", path.c_str(), "tmpfs", 0, "size=64k") != 0) error_ = errno;
    }
    ~TmpfsMount() { unmount(); }
    int error() const { return error_; }
    void unmount() {
        if (error_ == 0 && !unmounted_) unmounted_ = ::umount2(path_.c_str(), 0) == 0;
    }

private:
    std::string path_;
    int error_ = 0;
    bool unmounted_ = false;
};

TEST(MountTableWatcher, CallsBackForEveryChangeAndOnceForABurst) {
    if (::geteuid() != 0) VANTREL_SKIP() << "mounting a tmpfs needs root";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string path = folder.path().toStdString();

    Calls calls;
    MountTableWatcher watcher(calls.callback());
    ASSERT_TRUE(watcher.isActive());
    Calls::settle();
    EXPECT_EQ(calls.count(), 0) << "nothing changed yet";

    {
        TmpfsMount mount(path);
        if (mount.error() != 0) VANTREL_SKIP() << "cannot mount a tmpfs here: " << std::strerror(mount.error());
        EXPECT_TRUE(calls.waitFor(1)) << "the mount was not seen";
        mount.unmount();
        // Seen again: the file is armed for the next change.
        EXPECT_TRUE(calls.waitFor(2)) << "the unmount was not seen";
    }

    // Four changes before the loop turns: one call.
    Calls::settle();
    const int before = calls.count();
    {
        TmpfsMount lower(path);
        TmpfsMount upper(path);
        ASSERT_EQ(upper.error(), 0);
    }
    EXPECT_TRUE(calls.waitFor(before + 1));
    Calls::settle();
    EXPECT_EQ(calls.count(), before + 1);
}

TEST(UdevMonitor, WithoutUdevIsInactiveAndHarmless) {
    Calls calls;
    {
        UdevMonitor monitor(calls.callback(), "/nonexistent/udev/control");
        EXPECT_FALSE(monitor.isActive());
        Calls::settle();
    }
    if (::access("/run/udev/control", F_OK) != 0) {
        UdevMonitor monitor(calls.callback());
        EXPECT_FALSE(monitor.isActive()) << "udev does not run here";
        Calls::settle();
    }
    EXPECT_EQ(calls.count(), 0);
}

constexpr const char* udevd = "/lib/systemd/systemd-udevd";
constexpr const char* udevadm = "/bin/udevadm";

bool udevAnswers() {
    const CommandResult r = CommandRunner::run(udevadm, {"control", "--ping", "--timeout=2"}, 5);
    return r.status == 0 && !r.timedOut;
}

// udev for the test: the one that runs, or a daemon started for it and
// stopped (by its process id) when the test ends.
class Udev {
public:
    Udev() {
        if (::access("/run/udev/control", F_OK) == 0 && udevAnswers()) return;
        if (::geteuid() != 0) {
            unavailable_ = "udev does not run, and starting it needs root";
            return;
        }
        if (::access(udevd, X_OK) != 0 || ::access(udevadm, X_OK) != 0) {
            unavailable_ = "systemd-udevd is not installed (package udev)";
            return;
        }
        madeFolder_ = !fs::exists("/run/udev");
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // gone with the test, even after a crash
            if (::getppid() != parent) ::_exit(127);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(udevd, udevd, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ < 0) {
            unavailable_ = std::string("cannot start udevd: ") + std::strerror(errno);
            return;
        }
        // The daemon takes a moment to come up.
        for (int attempt = 0; attempt < 150; ++attempt) {
            if (udevAnswers()) return;
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        unavailable_ = "udevd did not come up";
    }
    ~Udev() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        // Its socket would tell others that udev runs.
        std::error_code ec;
        if (madeFolder_) fs::remove_all("/run/udev", ec);
    }
    const std::optional<std::string>& unavailable() const { return unavailable_; }

private:
    pid_t pid_ = -1;
    bool madeFolder_ = false;
    std::optional<std::string> unavailable_;
};

// A loop device on a small image; detached when it goes.
class LoopDevice {
public:
    explicit LoopDevice(const std::string& image) {
        const CommandResult r = CommandRunner::run("/usr/sbin/losetup", {"--find", "--show", image}, 30);
        if (r.status == 0)
            device_ = r.output.substr(0, r.output.find('\n'));
        else
            problem_ = r.text();
    }
    ~LoopDevice() {
        if (!device_.empty()) CommandRunner::run("/usr/sbin/losetup", {"--detach", device_}, 30);
    }
    const std::string& device() const { return device_; }
    const std::string& problem() const { return problem_; }

private:
    std::string device_;
    std::string problem_;
};

TEST(UdevMonitor, HearsALoopDeviceBeingAttached) {
    if (::geteuid() != 0) VANTREL_SKIP() << "attaching a loop device needs root";
    if (::access("/dev/loop-control", F_OK) != 0) VANTREL_MACHINE_CANNOT("no-loop-devices");
    Udev udev;
    if (udev.unavailable()) VANTREL_SKIP_BECAUSE(*udev.unavailable());

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string image = folder.filePath(QStringLiteral("disk.img")).toStdString();
    {
        const int fd = ::open(image.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 1 << 20), 0);
        ::close(fd);
    }

    Calls calls;
    UdevMonitor monitor(calls.callback());
    ASSERT_TRUE(monitor.isActive());
    Calls::settle();
    const int before = calls.count();

    LoopDevice loop(image);
    ASSERT_FALSE(loop.device().empty()) << loop.problem();
    EXPECT_TRUE(calls.waitFor(before + 1)) << "udev's event for " << loop.device() << " did not come";
}

}  // namespace
}  // namespace vantrel::shell
