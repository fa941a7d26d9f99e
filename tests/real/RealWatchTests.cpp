// The watch stream and the waiting ejection on a real drive: a disk image
// on a loop device, mounted, held by hold-probe, ejected by the program as a
// user runs it, while `vantrel --watch` tells what happens.
#include "LoopDisk.h"
#include "ProbeHolder.h"
#include "RealSystem.h"
#include "Skips.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::LoopDisk;
using testing::MountRoot;
using testing::Partition;
using Steady = std::chrono::steady_clock;

std::string programPath() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vantrel").string();
}

// The program started with its standard output and error on pipes, read a line at a time.
class Child {
public:
    explicit Child(std::vector<std::string> arguments) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        arguments.insert(arguments.begin(), programPath());
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        outFd = out[0];
        errFd = err[0];
    }
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (outFd >= 0) ::close(outFd);
        if (errFd >= 0) ::close(errFd);
    }

    // The next line on standard output (or error), without its line feed;
    // nothing at the end of the stream or after `limit`.
    std::optional<std::string> line(std::chrono::milliseconds limit = 20s) { return next(outFd, outText, limit); }
    std::optional<std::string> errorLine(std::chrono::milliseconds limit = 20s) { return next(errFd, errText, limit); }

    // Until it ends, at most `limit`; its exit status, or -1 (killed, or still running).
    int wait(std::chrono::milliseconds limit = 60s) {
        const auto deadline = Steady::now() + limit;
        while (Steady::now() < deadline) {
            int status = 0;
            const pid_t ended = ::waitpid(pid, &status, WNOHANG);
            if (ended == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::poll(nullptr, 0, 20);
        }
        return -1;
    }
    void signal(int number) const { ::kill(pid, number); }
    int stdoutFd() const { return outFd; }
    void closeStdout() {
        ::close(outFd);
        outFd = -1;
    }
    std::string restOfErrors() {
        std::string all;
        while (auto l = errorLine(2s)) all += *l + "\n";
        return all;
    }

private:
    static std::optional<std::string> next(int fd, std::string& text, std::chrono::milliseconds limit) {
        const auto deadline = Steady::now() + limit;
        for (;;) {
            if (auto end = text.find('\n'); end != std::string::npos) {
                std::string line = text.substr(0, end);
                text.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
            if (left.count() <= 0 || fd < 0) return std::nullopt;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return std::nullopt;
            text.append(buffer, static_cast<size_t>(n));
        }
    }

    pid_t pid = -1;
    int outFd = -1;
    int errFd = -1;
    std::string outText;
    std::string errText;
};

// Mounts made by the test itself, undone at the end whatever happened.
class Mounts {
public:
    void mount(const std::string& device, const std::string& path) {
        std::filesystem::create_directories(path);
        testing::mustRun("/bin/mount", {device, path});
        made.push_back(path);
    }
    ~Mounts() {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (testing::isMounted(*it)) testing::mustRun("/bin/umount", {*it});
    }

private:
    std::vector<std::string> made;
};

class RealWatch : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = testing::realDrivesUnavailable()) VANTREL_SKIP_BECAUSE(*reason);
    }
};

// The stream's lines about one drive, in a few words each; the other
// drives of the machine (other images attached meanwhile) are left out.
class DriveEvents {
public:
    DriveEvents(Child& watch, std::string disk) : watch(watch), disk(std::move(disk)) {}

    // The next line about the drive, as "event" and a detail.
    std::string next(std::chrono::milliseconds limit = 25s) {
        const auto deadline = Steady::now() + limit;
        while (Steady::now() < deadline) {
            const auto line = watch.line(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()));
            if (!line) break;
            lines.push_back(*line);
            const json value = json::parse(*line);
            const std::string event = value.at("event");
            if (event == "drives") {
                for (const auto& d : value.at("drives"))
                    if (d.at("bsdName") == disk) return "drives with " + disk;
                return "drives";
            }
            const json& about = value.contains("drive") ? value.at("drive") : value;
            if (about.at("bsdName") != disk) continue;
            if (event == "openFiles") {
                const std::string counts = std::to_string(value.at("files").get<int>()) + "/" +
                                           std::to_string(value.at("writing").get<int>());
                // Only whether every process could be looked into changed
                // (another developer's process came or went): the same counts.
                if (counts == lastCounts) continue;
                lastCounts = counts;
                return event + " " + counts;
            }
            if (event == "volumeMounted" || event == "volumeUnmounted")
                return event + " " + value.at("volume").at("path").get<std::string>();
            if (event == "driveAdded")
                return event + " " + std::to_string(value.at("drive").at("volumes").size());
            if (event == "ejectionRefused") {
                last = value;
                return event;
            }
            return event;
        }
        return "(nothing)";
    }

    std::vector<std::string> lines;  // every line read, for the failure message
    json last;

private:
    std::string lastCounts;
    Child& watch;
    const std::string disk;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

TEST_F(RealWatch, HotPlugGivesTheExpectedEventsInOrder) {
    MountRoot root;
    std::unique_ptr<LoopDisk> disk;
    ASSERT_NO_THROW({
        disk = std::make_unique<LoopDisk>(
            root.path(), std::vector<Partition>{{"ext4", "WatchA", "WatchA", 16}, {"ext4", "WatchB", "WatchB", 16}},
            true);
    });
    const std::string first = disk->mountPoints()[0], second = disk->mountPoints()[1];
    disk->unmount(0);
    disk->unmount(1);
    Mounts mounts;

    Child watch({"--watch"});
    DriveEvents events(watch, disk->name());
    std::vector<std::string> seen;
    auto expect = [&](const std::string& wanted) {
        seen.push_back(events.next());
        return seen.back() == wanted;
    };
    ASSERT_TRUE(expect("drives")) << joined(events.lines);

    mounts.mount(disk->device() + "p1", first);
    ASSERT_TRUE(expect("driveAdded 1")) << joined(events.lines);
    ASSERT_TRUE(expect("openFiles 0/0")) << joined(events.lines);
    mounts.mount(disk->device() + "p2", second);
    ASSERT_TRUE(expect("volumeMounted " + second)) << joined(events.lines);

    auto holder = std::make_unique<testing::ProbeHolder>("write", first + "/report.txt");
    ASSERT_GT(holder->pid(), 0);
    ASSERT_TRUE(expect("openFiles 1/1")) << joined(events.lines);

    // Refused: the held volume stays, the free one goes.
    const CommandResult refused = testing::runVantrel({"--eject", first});
    EXPECT_EQ(refused.status, 2) << refused.output << refused.error;
    ASSERT_TRUE(expect("ejectionStarted")) << joined(events.lines);
    ASSERT_TRUE(expect("ejectionRefused")) << joined(events.lines);
    bool holderNamed = false;
    for (const auto& file : events.last.at("files")) holderNamed = holderNamed || file.at("pid") == holder->pid();
    EXPECT_TRUE(holderNamed) << events.last.dump();
    EXPECT_EQ(events.last.at("failure").at("pid"), holder->pid()) << events.last.dump();
    ASSERT_TRUE(expect("volumeUnmounted " + second)) << joined(events.lines);

    holder.reset();
    ASSERT_TRUE(expect("openFiles 0/0")) << joined(events.lines);

    const CommandResult ejected = testing::runVantrel({"--eject", first});
    EXPECT_EQ(ejected.status, 0) << ejected.output << ejected.error;
    ASSERT_TRUE(expect("ejectionStarted")) << joined(events.lines);
    ASSERT_TRUE(expect("ejectionDone")) << joined(events.lines);
    ASSERT_TRUE(expect("driveRemoved")) << joined(events.lines);
    EXPECT_FALSE(testing::isAttached(disk->name())) << "the ejection detached the image";

    // Nothing more about the drive, and SIGTERM ends the stream at once and cleanly.
    watch.signal(SIGTERM);
    EXPECT_EQ(watch.wait(5s), 0);
    EXPECT_EQ(events.next(1s), "(nothing)");
    std::string sequence;
    for (const auto& s : seen) sequence += "  " + s + "\n";
    std::printf("the stream about %s:\n%s", disk->name().c_str(), sequence.c_str());
    RecordProperty("sequence", sequence);
}

// A reader that closes its end, or stops reading altogether, never keeps
// the stream from ending or the ejecting program from going on.
TEST_F(RealWatch, AClosedOrStalledReaderHoldsNothingUp) {
    {
        Child watch({"--watch"});
        ASSERT_TRUE(watch.line()) << "the list comes first";
        watch.closeStdout();
        EXPECT_EQ(watch.wait(5s), 0) << "the end of the reader ends the stream, with nothing to write";
    }
    {
        Child watch({"--watch"});
        ASSERT_TRUE(watch.line());
        watch.signal(SIGINT);
        EXPECT_EQ(watch.wait(5s), 0);
    }
    // A stream nobody reads (its pipe full) while ejections are told to it.
    MountRoot root;
    std::unique_ptr<LoopDisk> disk;
    ASSERT_NO_THROW({
        disk = std::make_unique<LoopDisk>(root.path(), std::vector<Partition>{{"ext4", "Stalled", "Stalled", 16}}, false);
    });
    Child stalled({"--watch"});
    ASSERT_TRUE(stalled.line());
    ::fcntl(stalled.stdoutFd(), F_SETPIPE_SZ, 4096);
    auto holder = std::make_unique<testing::ProbeHolder>("write", disk->mountPoints()[0] + "/f");
    ASSERT_GT(holder->pid(), 0);
    // Each refusal is a line for the stream; far more than its pipe holds.
    const auto start = Steady::now();
    for (int i = 0; i < 20; ++i) {
        const CommandResult refused = testing::runVantrel({"--eject", disk->mountPoints()[0]});
        ASSERT_EQ(refused.status, 2) << refused.error;
    }
    EXPECT_LT(Steady::now() - start, 60s);
    holder.reset();
    stalled.signal(SIGTERM);
    EXPECT_EQ(stalled.wait(5s), 0) << "a stream with a full pipe still ends on SIGTERM";
}

TEST_F(RealWatch, EjectWaitEjectsOnceTheHolderEnds) {
    MountRoot root;
    std::unique_ptr<LoopDisk> disk;
    ASSERT_NO_THROW({
        disk = std::make_unique<LoopDisk>(root.path(), std::vector<Partition>{{"ext4", "Backup", "Backup", 16}}, false);
    });
    const std::string mount = disk->mountPoints()[0];
    auto holder = std::make_unique<testing::ProbeHolder>("write", mount + "/rsync.tmp");
    ASSERT_GT(holder->pid(), 0);

    Child eject({"--eject", mount, "--wait=60"});
    // The first refusal is told on standard error; only then does the holder end.
    const auto progress = eject.errorLine(30s);
    ASSERT_TRUE(progress) << "no progress line";
    EXPECT_NE(progress->find("hold-probe"), std::string::npos) << *progress;
    EXPECT_NE(progress->find("s left"), std::string::npos) << *progress;
    EXPECT_TRUE(testing::isMounted(mount));
    holder.reset();

    const auto out = eject.line(30s);
    EXPECT_EQ(out.value_or("(nothing)"), "EJECTED") << eject.restOfErrors();
    EXPECT_EQ(eject.wait(), 0);
    EXPECT_FALSE(testing::isMounted(mount));
    EXPECT_FALSE(testing::isAttached(disk->name()));
}

TEST_F(RealWatch, EjectWaitGivesUpAtItsLimit) {
    MountRoot root;
    std::unique_ptr<LoopDisk> disk;
    ASSERT_NO_THROW({
        disk = std::make_unique<LoopDisk>(root.path(), std::vector<Partition>{{"ext4", "Held", "Held", 16}}, false);
    });
    const std::string mount = disk->mountPoints()[0];
    testing::ProbeHolder holder("write", mount + "/f");
    ASSERT_GT(holder.pid(), 0);

    const auto start = Steady::now();
    const CommandResult given = testing::runVantrel({"--eject", mount, "--wait=3"});
    EXPECT_EQ(given.status, 2) << given.output << given.error;
    EXPECT_LT(Steady::now() - start, 30s);
    const json failure = json::parse(given.output);
    EXPECT_EQ(failure.at("pid"), holder.pid()) << given.output;
    // One line for the first refusal; the last one is the answer itself.
    EXPECT_EQ(std::count(given.error.begin(), given.error.end(), '\n'), 1) << given.error;
    EXPECT_NE(given.error.find("hold-probe"), std::string::npos) << given.error;
    EXPECT_TRUE(testing::isMounted(mount));
    EXPECT_TRUE(testing::isAttached(disk->name()));
}

}  // namespace
}  // namespace vantrel
