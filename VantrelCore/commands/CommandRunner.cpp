#include "commands/CommandRunner.h"

#include "commands/RunnerPoll.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace vantrel {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<RunnerPoll::Function> pollFunction{::poll};

// How often the child and its pipes are looked at when nothing can wait on
// them: without a pidfd, or once poll itself has failed.
constexpr int lookEveryMilliseconds = 20;

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

std::system_error launchError(int error, const std::string& executable) {
    return std::system_error(error, std::generic_category(), "cannot launch " + executable);
}

// A pipe whose ends are both close-on-exec and above the standard descriptors,
// so that the child's dup2 onto 1 and 2 always takes effect.
void makePipe(Fd& readEnd, Fd& writeEnd, const std::string& executable) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw launchError(errno, executable);
    for (int& fd : fds) {
        if (fd <= 2) {
            int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
            ::close(fd);
            if (moved < 0) throw launchError(errno, executable);
            fd = moved;
        }
    }
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
}

std::vector<std::string> childEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, "LC_ALL=", 7) == 0 || std::strncmp(*e, "LANG=", 5) == 0) continue;
        env.emplace_back(*e);
    }
    env.emplace_back("LC_ALL=C");
    env.emplace_back("LANG=C");
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

pid_t spawn(const std::string& executable, const std::vector<std::string>& arguments, int outWrite, int errWrite) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite, 1);
    posix_spawn_file_actions_adddup2(&actions, errWrite, 2);
    posix_spawn_file_actions_addchdir_np(&actions, "/");

    // The child starts with default signal handling and nothing blocked,
    // whatever this process changed for itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv{executable};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = childEnvironment();
    auto argvPointers = pointers(argv);
    auto envPointers = pointers(env);

    pid_t pid = -1;
    int error = posix_spawn(&pid, executable.c_str(), &actions, &attributes, argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) throw launchError(error, executable);
    return pid;
}

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Signals through the pidfd when there is one, so the signal cannot reach a
// process that reused the number after ours was reaped.
void sendSignal(pid_t pid, int pidfd, int signal) {
#ifdef SYS_pidfd_send_signal
    if (pidfd >= 0) {
        ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0);
        return;
    }
#endif
    ::kill(pid, signal);
}

std::int32_t statusOf(const siginfo_t& info) {
    // CLD_EXITED carries the exit code; the others carry the signal number.
    return info.si_status;
}

Clock::time_point after(Clock::time_point start, double seconds) {
    return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

int millisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left + 1, 60'000));
}

// Reads what is there; returns false at end of file or on a hard error.
bool drain(int fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<size_t>(n));
            if (static_cast<size_t>(n) < sizeof buffer) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        return false;
    }
}

}  // namespace

namespace CommandRunner {

CommandResult run(const std::string& executable, const std::vector<std::string>& arguments, double timeoutSeconds,
                  const RunnerGrace& grace) {
    Fd outRead, outWrite, errRead, errWrite;
    makePipe(outRead, outWrite, executable);
    makePipe(errRead, errWrite, executable);
    const pid_t pid = spawn(executable, arguments, outWrite.get(), errWrite.get());
    const auto started = Clock::now();
    outWrite.reset();
    errWrite.reset();
    ::fcntl(outRead.get(), F_SETFL, O_NONBLOCK);
    ::fcntl(errRead.get(), F_SETFL, O_NONBLOCK);
    Fd pidfd(openPidfd(pid));

    CommandResult result;
    const auto limit = after(started, timeoutSeconds);
    const auto killAt = after(limit, grace.killAfterSeconds);
    // A tool that SIGKILL does not end is stuck in the kernel (an unanswered
    // network or FUSE request); it is left there rather than waited for.
    const auto abandonAt = after(killAt, grace.killAfterSeconds);
    bool exited = false, termSent = false, killSent = false;
    bool pollWorks = true;
    Clock::time_point drainUntil{};

    auto reap = [&](bool block) {
        siginfo_t info{};
        int flags = WEXITED | (block ? 0 : WNOHANG);
        int rc;
        do rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, flags);
        while (rc != 0 && errno == EINTR);
        if (rc == 0 && info.si_pid == pid) {
            exited = true;
            result.status = statusOf(info);
            pidfd.reset();
            drainUntil = after(Clock::now(), grace.drainAfterSeconds);
        }
    };
    auto drainBoth = [&](bool out, bool err) {
        if (out && outRead.get() >= 0 && !drain(outRead.get(), result.output)) outRead.reset();
        if (err && errRead.get() >= 0 && !drain(errRead.get(), result.error)) errRead.reset();
    };

    // One loop drains both pipes as data arrives, so a tool that fills either
    // pipe never stalls, and watches the clock for the limit. Every wait in it
    // is bounded by the next deadline.
    for (;;) {
        if (exited && outRead.get() < 0 && errRead.get() < 0) break;
        auto now = Clock::now();
        if (exited && now >= drainUntil) break;  // a descendant kept the pipes open
        if (!exited && !termSent && now >= limit) {
            result.timedOut = true;
            sendSignal(pid, pidfd.get(), SIGTERM);
            termSent = true;
        }
        if (!exited && termSent && !killSent && now >= killAt) {
            sendSignal(pid, pidfd.get(), SIGKILL);
            killSent = true;
        }
        if (!exited && killSent && now >= abandonAt) {
            result.status = SIGKILL;
            break;
        }

        Clock::time_point next = exited ? drainUntil : (!termSent ? limit : !killSent ? killAt : abandonAt);
        int wait = millisecondsUntil(next);
        const bool childWatched = pollWorks && pidfd.get() >= 0;
        if (!exited && !childWatched) wait = std::min(wait, lookEveryMilliseconds);

        if (pollWorks) {
            pollfd fds[3];
            int count = 0;
            int outIndex = -1, errIndex = -1, pidIndex = -1;
            if (outRead.get() >= 0) fds[outIndex = count++] = {outRead.get(), POLLIN, 0};
            if (errRead.get() >= 0) fds[errIndex = count++] = {errRead.get(), POLLIN, 0};
            if (!exited && pidfd.get() >= 0) fds[pidIndex = count++] = {pidfd.get(), POLLIN, 0};
            int ready = pollFunction.load()(fds, static_cast<nfds_t>(count), wait);
            if (ready < 0 && errno != EINTR) {
                // Without poll the same deadlines hold; the pipes and the
                // child are looked at in short steps instead.
                pollWorks = false;
                continue;
            }
            if (ready > 0) {
                drainBoth(outIndex >= 0 && fds[outIndex].revents, errIndex >= 0 && fds[errIndex].revents);
                if (pidIndex >= 0 && fds[pidIndex].revents) reap(true);  // readable: it has ended
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait, lookEveryMilliseconds)));
            drainBoth(true, true);  // the pipes never block
        }
        if (!exited && !childWatched) reap(false);
    }
    return result;
}

}  // namespace CommandRunner

RunnerPoll::Function RunnerPoll::replace(Function function) {
    return pollFunction.exchange(function ? function : ::poll);
}

}  // namespace vantrel
