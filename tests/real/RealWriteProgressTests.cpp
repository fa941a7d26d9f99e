// A slow drive: an ext4 image on a loop device whose backing file lies on a
// FUSE file system that takes a few megabytes a second, with 100 MB written
// and not yet on it. The ejection's progress is held against the kernel's
// own counters, read by the test, and against the time the wait really took.
#include "LoopDisk.h"
#include "commands/CommandRunner.h"
#include "RealSystem.h"
#include "SlowFuse.h"
#include "Skips.h"
#include "UnresponsiveFuse.h"
#include "platform/linux/LinuxPorts.h"
#include "platform/linux/LinuxWriteCounters.h"
#include "platform/linux/WriteCounterTables.h"
#include "ports/SystemPorts.h"
#include "service/WriteProgressWatch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace vantrel {
namespace {

using Clock = std::chrono::steady_clock;
using testing::mustRun;

constexpr std::uint64_t MB = 1000 * 1000;
constexpr std::uint64_t driveRate = 4 * MB;  // bytes a second
constexpr std::uint64_t cached = 100 * MB;

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::uint64_t kernelWritten(const std::string& loop) {
    return kernel::writtenBytes(slurp("/sys/block/" + loop + "/stat")).value_or(0);
}
std::uint64_t kernelPending() { return kernel::systemPendingBytes(slurp("/proc/meminfo")).value_or(0); }

// Where the kernel tells each backing device's own figures (debugfs).
const std::string deviceStats = "/sys/kernel/debug/bdi";

std::uint64_t drivePending(const std::string& loop) {
    const std::string number = slurp("/sys/block/" + loop + "/dev");
    return kernel::devicePendingBytes(slurp(deviceStats + "/" + number.substr(0, number.find('\n')) + "/stats"))
        .value_or(0);
}

// debugfs, in this test's own mount namespace, so that the drive's own
// figure is there to be read, as it is for root where it is mounted.
std::optional<std::string> deviceFiguresUnavailable() {
    if (std::filesystem::exists(deviceStats)) return std::nullopt;
    if (::mount("debugfs", "/sys/kernel/debug", "debugfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        return std::string("cannot mount debugfs: ") + std::strerror(errno);
    return std::nullopt;
}

// A loop device attached to a file, detached at the end.
class Attached {
public:
    explicit Attached(const std::string& file) {
        device_ = mustRun("/sbin/losetup", {"--find", "--show", file});
        while (!device_.empty() && device_.back() == '\n') device_.pop_back();
    }
    ~Attached() {
        if (!device_.empty() && std::filesystem::exists("/sys/block/" + name() + "/loop/backing_file"))
            CommandRunner::run("/sbin/losetup", {"--detach", device_}, 10);
    }
    const std::string& device() const { return device_; }
    std::string name() const { return device_.substr(5); }

private:
    std::string device_;
};

// The program run with its standard error on a terminal: what it wrote
// there, piece by piece, each with whether the drive was still mounted
// when it came.
struct TerminalRun {
    struct Piece {
        std::string text;
        bool mounted;
    };
    std::vector<Piece> pieces;
    std::string output;
    int status = -1;
    Clock::time_point ended;
};

TerminalRun ejectOnTerminal(const std::string& mount) {
    TerminalRun run;
    int master = -1, terminal = -1;
    if (::openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("no terminal");
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, terminal, 2);
    const auto program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vantrel").string();
    std::vector<std::string> arguments{program, "--eject", mount};
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment{"LANGUAGE=en", "LC_ALL=C.UTF-8", "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(terminal);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);

    char buffer[4096];
    pollfd fds[2] = {{master, POLLIN, 0}, {out[0], POLLIN, 0}};
    bool terminalOpen = true, outputOpen = true;
    while (terminalOpen || outputOpen) {
        if (::poll(fds, 2, 1000) < 0 && errno != EINTR) break;
        if (terminalOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                run.pieces.push_back({std::string(buffer, static_cast<size_t>(n)), testing::isMounted(mount)});
            else
                terminalOpen = false, fds[0].fd = -1;  // EIO once the program's end of it is closed
        }
        if (outputOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n > 0)
                run.output.append(buffer, static_cast<size_t>(n));
            else
                outputOpen = false, fds[1].fd = -1;
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.ended = Clock::now();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::close(master);
    ::close(out[0]);
    return run;
}

// One progress the watch gave, with the kernel's figures the test read right
// after it, and when.
struct Seen {
    WriteProgress progress;
    std::uint64_t written;  // since the start, by the disk's counter (the drive's own pending figure beside a whole-system one)
    std::uint64_t pending;
    Clock::time_point at;
};

class RealWriteProgress : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = testing::realDrivesUnavailable()) VANTREL_SKIP_BECAUSE(*reason);
        if (auto reason = testing::UnresponsiveFuse::unavailable()) VANTREL_SKIP_BECAUSE(*reason);
        if (auto reason = testing::enterPrivateMountNamespace()) VANTREL_SKIP_BECAUSE(*reason);
        if (!testing::kernelSupports("debugfs")) VANTREL_MACHINE_CANNOT("no-debugfs");
        if (auto reason = deviceFiguresUnavailable()) VANTREL_SKIP_BECAUSE(*reason);
    }
};

TEST_F(RealWriteProgress, SlowDriveShowsWhatIsLeftUntilTheUnmountReturns) {
    testing::MountRoot root;
    const std::string place = "/run/vantrel-slow-" + std::to_string(::getpid());
    testing::SlowFuse fuse(place, 160 * MB);
    Attached loop(fuse.file());
    mustRun("/sbin/mkfs.ext4", {"-q", "-F", "-L", "Slow", "-E", "nodiscard,lazy_itable_init=1,lazy_journal_init=1",
                                loop.device()});
    const std::string mount = root.path() + "/Slow";
    std::filesystem::create_directories(mount);
    mustRun("/bin/mount", {"-t", "ext4", loop.device(), mount});

    // The drive is slow from the start, as a real one is: what the kernel
    // writes back while the copy runs goes at its pace.
    fuse.limit(driveRate);
    {
        std::ofstream out(mount + "/copy.bin", std::ios::binary);
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 24);
        for (std::uint64_t done = 0; done < cached; done += block.size()) out.write(block.data(), block.size());
    }
    // Some of it went while the copy ran; most of it waits.
    const std::uint64_t initial = drivePending(loop.name());
    std::printf("before the ejection: %.1f MB of the drive's own waiting, %.1f MB in the whole system\n",
                static_cast<double>(initial) / MB, static_cast<double>(kernelPending()) / MB);
    ASSERT_GE(initial, cached * 4 / 10) << "the copy should still be in the page cache";

    // Beside the program, the same watch in this process, once with the
    // drive's own figure and once with the whole system's, each progress
    // next to the kernel's figures as the test reads them right after it.
    const std::uint64_t base = kernelWritten(loop.name());
    std::mutex mutex;
    std::vector<Seen> seen, system;
    const LinuxWriteCounters systemOnly(LinuxSysfs(), WriteCounterPlaces{"/proc/meminfo", "/nonexistent"});
    TerminalRun run;
    {
        const WriteProgressWatch watch(linuxPorts().writeCounters, loop.name(), [&](const WriteProgress& progress) {
            const std::uint64_t written = kernelWritten(loop.name()) - base;
            const std::uint64_t pending = drivePending(loop.name());
            std::lock_guard lock(mutex);
            seen.push_back({progress, written, pending, Clock::now()});
        });
        const WriteProgressWatch wide(systemOnly, loop.name(), [&](const WriteProgress& progress) {
            const std::uint64_t pending = kernelPending();
            const std::uint64_t own = drivePending(loop.name());
            std::lock_guard lock(mutex);
            system.push_back({progress, own, pending, Clock::now()});
        });
        run = ejectOnTerminal(mount);
    }
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "EJECTED\n");
    EXPECT_FALSE(testing::isMounted(mount));

    // The figures follow the kernel's: what the drive wrote lies between the
    // counter as the test read it after the previous progress and after this
    // one; what waits is what the kernel said a moment later.
    ASSERT_GE(seen.size(), 5u) << "a wait of several seconds shows once a second";
    std::uint64_t before = 0;
    for (const Seen& s : seen) {
        const auto written = static_cast<std::uint64_t>(s.progress.writtenBytes);
        EXPECT_LE(written, s.written);
        EXPECT_GE(written + MB, before);  // a journal commit may come before the ejection's first reading
        EXPECT_NEAR(static_cast<double>(s.progress.waitingBytes), static_cast<double>(s.pending), 2.0 * MB);
        EXPECT_FALSE(s.progress.waitingAtMost) << "the drive's own figure is there to be read";
        before = s.written;
    }
    // They rise and fall as the copy goes to the drive.
    EXPECT_GE(seen.back().progress.writtenBytes, static_cast<std::int64_t>(initial * 6 / 10));
    EXPECT_GE(seen.front().progress.waitingBytes, static_cast<std::int64_t>(initial / 2));
    EXPECT_LT(seen.back().progress.waitingBytes, seen.front().progress.waitingBytes * 3 / 4);
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].progress.writtenBytes, seen[i - 1].progress.writtenBytes);
        EXPECT_LE(seen[i].progress.waitingBytes, seen[i - 1].progress.waitingBytes + MB);
    }
    // The whole system's figure is said as "at most", and is never less than the drive's own.
    ASSERT_GE(system.size(), 5u);
    for (const Seen& s : system) {
        EXPECT_TRUE(s.progress.waitingAtMost);
        EXPECT_NEAR(static_cast<double>(s.progress.waitingBytes), static_cast<double>(s.pending), 16.0 * MB);
        EXPECT_GE(s.progress.waitingBytes + static_cast<std::int64_t>(2 * MB), static_cast<std::int64_t>(s.written));
    }

    // The time left, once there is a rate, is within a factor of two of the
    // wait that followed, over the first half of the wait: towards its end
    // the kernel's own figure of the drive's pages stopped falling on the
    // machines this ran on, while the drive went on writing.
    int judged = 0;
    const double span = std::chrono::duration<double>(run.ended - seen.front().at).count();
    for (const Seen& s : seen) {
        const double real = std::chrono::duration<double>(run.ended - s.at).count();
        if (!s.progress.secondsLeft || real < span / 2) continue;
        const auto left = static_cast<double>(*s.progress.secondsLeft);
        EXPECT_GE(left, real / 2) << "real wait " << real << " s";
        EXPECT_LE(left, real * 2) << "real wait " << real << " s";
        ++judged;
    }
    EXPECT_GE(judged, 3);

    // On the terminal: one line rewritten in place, only while the drive was
    // still mounted, never a word of it being safe, and gone at the end.
    std::string whole;
    std::vector<std::string> lines;
    for (const auto& piece : run.pieces) {
        whole += piece.text;
        std::string text = piece.text;
        size_t at = 0;
        while ((at = text.find("\x1b[K")) != std::string::npos) text.erase(at, 3);
        std::stringstream parts(text);
        for (std::string line; std::getline(parts, line, '\r');)
            if (!line.empty()) {
                lines.push_back(line);
                EXPECT_TRUE(piece.mounted) << line;
                EXPECT_TRUE(line.starts_with("Writing") || line.starts_with("Finishing")) << line;
                for (const char* word : {"safe", "removed", "Ejected", "EJECTED", "done"})
                    EXPECT_EQ(line.find(word), std::string::npos) << line;
            }
    }
    EXPECT_EQ(whole.find('\n'), std::string::npos) << "one line, rewritten in place";
    EXPECT_TRUE(whole.ends_with("\r\x1b[K")) << "the line is cleared once the drive is let go";
    EXPECT_GE(lines.size(), 5u);
    for (const auto& line : lines) std::printf("progress: %s\n", line.c_str());
    for (const Seen& s : seen)
        std::printf("seen: written %lld (kernel %llu), waiting %lld (kernel %llu), left %lld s, real %.1f s\n",
                    static_cast<long long>(s.progress.writtenBytes), static_cast<unsigned long long>(s.written),
                    static_cast<long long>(s.progress.waitingBytes), static_cast<unsigned long long>(s.pending),
                    static_cast<long long>(s.progress.secondsLeft.value_or(-1)),
                    std::chrono::duration<double>(run.ended - s.at).count());
}

}  // namespace
}  // namespace vantrel
