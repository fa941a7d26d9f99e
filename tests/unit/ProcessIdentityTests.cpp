/*
 * Checks that a ProcessIdentity records a process's pid, uid, executable and start time, and that
 * signal reads it again, so a reused or vanished pid is refused and nothing is sent. The fake
 * table counts its reads and can make a process exit between two checks. The policy tests start
 * from one permitted open file and change a single field per case. The NativeProcess fixture
 * spawns real sleep children, which TearDown kills and reaps.
 */
#include "FakePorts.h"
#include "native/vantrel_native.h"
#include "platform/linux/LinuxProcessTable.h"
#include "process/FileProcessPolicy.h"
#include "records/ProcessIdentity.h"
#include "text/L10n.h"
#include "text/VantrelError.h"
#include "Skips.h"

#include "ErrorText.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

namespace vantrel {
namespace {

using testing::FakeProcessTable;

using testing::errorOf;

TEST(ProcessIdentity, SignalsOnlyTheSameProcess) {
    FakeProcessTable table;
    table.add(700, 501, "/usr/bin/vim", 1700000000, 250000);
    const ProcessIdentity vim = *ProcessIdentity::read(table, 700);
    EXPECT_EQ(vim, (ProcessIdentity{700, 501, "/usr/bin/vim", 1700000000, 250000}));

    // table.sent logs each signal the fake passed on, so the size check below proves that the
    // refusals sent nothing.
    vim.signal(table, SIGTERM);
    EXPECT_EQ(table.sent, (std::vector<std::pair<std::int32_t, int>>{{700, SIGTERM}}));

    // The number now belongs to another run of the same program.
    table.add(700, 501, "/usr/bin/vim", 1700000500, 0);
    // Same pid, uid and path but a later start time: signal refuses with identityChanged rather
    // than reaching the new run.
    EXPECT_EQ(errorOf([&] { vim.signal(table, SIGTERM); }), L10n::text("process.identityChanged"));
    // With the pid gone from the table entirely, the re-read fails and is reported as the same
    // identity change.
    table.processes.erase(700);
    EXPECT_EQ(errorOf([&] { vim.signal(table, SIGTERM); }), L10n::text("process.identityChanged"));
    EXPECT_EQ(table.sent.size(), 1u) << "nothing more was sent";
    // read returns nothing for any pid the table does not hold.
    EXPECT_FALSE(ProcessIdentity::read(table, 700));
    EXPECT_FALSE(ProcessIdentity::read(table, 1));
}

TEST(ProcessIdentity, ExitBetweenTheChecks) {
    FakeProcessTable table;
    table.add(700, 501, "/usr/bin/vim", 1700000000);
    const ProcessIdentity vim = *ProcessIdentity::read(table, 700);
    // Reads in signal: 0 the identity again, 1 the raw record, 2 the check just before sending.
    auto goneAt = [&](int when) {
        // Each call restores the process and resets the read counter, so the erase happens at
        // exactly the chosen read of the next signal call.
        table.add(700, 501, "/usr/bin/vim", 1700000000);
        table.reads = 0;
        // beforeRead runs ahead of each read with its index; when is captured by value because
        // goneAt returns before signal runs.
        table.beforeRead = [&, when](int read) {
            if (read == when) table.processes.erase(700);
        };
    };
    goneAt(1);
    // Gone at the raw record read: reported as already closed.
    EXPECT_EQ(errorOf([&] { vim.signal(table, SIGTERM); }), L10n::text("quickLook.alreadyClosed"));
    goneAt(2);
    EXPECT_EQ(errorOf([&] { vim.signal(table, SIGTERM); }), "no error") << "gone is what the caller wanted";
    // Neither case reached the point of sending.
    EXPECT_TRUE(table.sent.empty());
}

TEST(ProcessIdentity, RefusalsOfTheKernelAndOtherUsers) {
    FakeProcessTable table;
    table.add(700, 0, "/usr/sbin/daemon", 1700000000);
    const ProcessIdentity root = *ProcessIdentity::read(table, 700);
    // A process owned by uid 0 is refused as closeDenied before anything is sent.
    EXPECT_EQ(errorOf([&] { root.signal(table, SIGTERM); }), L10n::text("quickLook.closeDenied"));
    table.add(701, 501, "/usr/bin/mine", 1700000000);
    // killResult makes the fake's send fail with EPERM, as kill does for another user's process;
    // it maps to the same closeDenied text.
    table.killResult = EPERM;
    EXPECT_EQ(errorOf([&] { ProcessIdentity::read(table, 701)->signal(table, SIGTERM); }),
              L10n::text("quickLook.closeDenied"));
    EXPECT_TRUE(table.sent.empty());
}

TEST(FileProcessPolicy, WhoMayBeStopped) {
    const std::vector<std::string> protectedNames{"launchd", "loginwindow", "WindowServer", "kernel_task"};
    const ProcessIdentity identity{900, 501, "/Applications/Editor.app/Contents/MacOS/Editor", 1700000000, 0};
    const OpenFile good(identity, 900, "Editor", 501u, "4", "w", "REG", "/Volumes/A/x", std::nullopt);
    // The baseline passes for caller uid 501 and own pid 4242; each refused case copies it and
    // changes one thing.
    EXPECT_TRUE(FileProcessPolicy::permits(good, 501, 4242, protectedNames));

    struct Case {
        const char* name;
        std::function<void(OpenFile&)> change;
        // Defaults to 4242; the self case sets it to 900, the file's own pid.
        std::int32_t ownPID = 4242;
    };
    const Case refused[] = {
        {"identity not read", [](OpenFile& f) { f.processIdentity.reset(); }},
        {"identity of another pid", [](OpenFile& f) { f.processIdentity->pid = 901; }},
        {"this program itself", [](OpenFile&) {}, 900},
        {"pid 1", [](OpenFile& f) { f.pid = f.processIdentity->pid = 1; }},
        {"uid not reported", [](OpenFile& f) { f.uid.reset(); }},
        {"another user's file", [](OpenFile& f) { f.uid = 0u; }},
        {"another user's process", [](OpenFile& f) { f.processIdentity->uid = 0; }},
        {"no start time", [](OpenFile& f) { f.processIdentity->startedSeconds = 0; }},
        {"protected", [](OpenFile& f) { f.processIdentity->executable = "/System/Library/WindowServer"; }},
    };
    for (const auto& c : refused) {
        OpenFile f = good;
        c.change(f);
        EXPECT_FALSE(FileProcessPolicy::permits(f, 501, c.ownPID, protectedNames)) << c.name;
    }
}

// The session's programs of this system stay protected, also once an upgrade
// has replaced their files while they run: the kernel then names them
// "PATH (deleted)". The identity keeps the name as the kernel gave it.
TEST(FileProcessPolicy, ProtectedProgramsOfThisSystem) {
    // The real table supplies only the protected executable list here; identities come from a
    // fresh fake table per case.
    const LinuxProcessTable thisSystem;
    struct Case {
        const char* executable;
        bool permitted;
    };
    const Case cases[] = {
        {"/usr/sbin/gdm3", false},
        {"/usr/sbin/gdm3 (deleted)", false},
        {"/usr/bin/gnome-shell (deleted)", false},
        {"/usr/lib/xorg/Xorg (deleted)", false},
        {"/usr/lib/systemd/systemd (deleted)", false},
        {"/usr/bin/vim (deleted)", true},
        {"/usr/bin/vim", true},
        {"/usr/bin/gdm3-helper", true},
        {"/usr/bin/Xorg (deleted) ", true},  // not the kernel's suffix
    };
    for (const auto& c : cases) {
        FakeProcessTable table;
        table.add(900, 501, c.executable, 1700000000);
        auto identity = ProcessIdentity::read(table, 900);
        ASSERT_TRUE(identity) << c.executable;
        // The identity keeps the " (deleted)" suffix unchanged, so matching it is left to the
        // policy.
        EXPECT_EQ(identity->executable, c.executable);
        const OpenFile file(identity, 900, "x", 501u, "4", "r", "REG", "/media/a/x", std::nullopt);
        EXPECT_EQ(FileProcessPolicy::permits(file, 501, 4242, thisSystem.protectedExecutables()), c.permitted)
            << c.executable;
    }
}

// The native functions against real processes.
class NativeProcess : public ::testing::Test {
protected:
    // Spawns /bin/sleep for the given seconds and records the child so TearDown kills and reaps
    // it; tests that reap a child themselves clear children.
    pid_t start(const char* seconds = "30") {
        char program[] = "/bin/sleep";
        char* argv[] = {program, const_cast<char*>(seconds), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);
        children.push_back(pid);
        return pid;
    }
    void TearDown() override {
        for (pid_t pid : children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    std::vector<pid_t> children;
    LinuxProcessTable table;
};

TEST_F(NativeProcess, ReadsTheIdentityOfARunningProcess) {
    const auto before = static_cast<std::uint64_t>(time(nullptr));
    const pid_t pid = start();
    vantrel_process_record record{};
    ASSERT_EQ(vantrel_process_info(pid, &record), 0);
    EXPECT_EQ(record.pid, pid);
    EXPECT_EQ(record.uid, ::geteuid());
    // The recorded path is the resolved executable, not the /bin/sleep that was spawned.
    EXPECT_STREQ(record.path, "/usr/bin/sleep");
    // Start time must lie within two seconds of the time taken before spawning, in either
    // direction.
    EXPECT_GE(record.startedSeconds + 2, before);
    EXPECT_LE(record.startedSeconds, before + 2);
    // Microseconds stay below one second.
    EXPECT_LT(record.startedMicroseconds, 1000000u);
    // Read twice, the same.
    EXPECT_EQ(ProcessIdentity::read(table, pid), ProcessIdentity::read(table, pid));
}

TEST_F(NativeProcess, RefusesPidsBelowTwoAndMissingRecords) {
    vantrel_process_record record{};
    EXPECT_EQ(vantrel_process_info(0, &record), EINVAL);
    EXPECT_EQ(vantrel_process_info(1, &record), EINVAL);
    EXPECT_EQ(vantrel_process_info(1234, nullptr), EINVAL);
    // A null record is refused with EPERM, and so is pid 1 even when its uid matches the caller.
    EXPECT_EQ(vantrel_signal_verified(nullptr, 0), EPERM);
    record.uid = ::getuid();
    record.pid = 1;
    EXPECT_EQ(vantrel_signal_verified(&record, 0), EPERM);
    EXPECT_FALSE(ProcessIdentity::read(table, 1));
}

TEST_F(NativeProcess, AProcessThatExitedIsGone) {
    const pid_t pid = start("0");
    ::waitpid(pid, nullptr, 0);
    // Already reaped, so TearDown must not kill this number again.
    children.clear();
    vantrel_process_record record{};
    // After reaping, the pid no longer exists and the info call returns ESRCH.
    EXPECT_EQ(vantrel_process_info(pid, &record), ESRCH);
}

TEST_F(NativeProcess, SignalReachesOnlyTheCheckedProcess) {
    const pid_t pid = start();
    vantrel_process_record record{};
    ASSERT_EQ(vantrel_process_info(pid, &record), 0);

    vantrel_process_record older = record;
    // An earlier start time makes the record describe some other process with this pid, so the
    // verified signal refuses with ESRCH and the child keeps running.
    older.startedSeconds -= 100;  // as if an earlier process had had the number
    EXPECT_EQ(vantrel_signal_verified(&older, SIGKILL), ESRCH);
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the process must still run";

    EXPECT_EQ(vantrel_signal_verified(&record, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The child was reaped above.
    children.clear();
}

TEST_F(NativeProcess, AnotherUsersProcessIsNeverSignalled) {
    if (::geteuid() != 0) VANTREL_SKIP() << "starting a process as another user needs root";
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) VANTREL_SKIP() << "there is no user nobody";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group is dropped before the user, because after setuid the child could no longer
        // change its group.
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(1);
        execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(1);
    }
    children.push_back(pid);
    vantrel_process_record record{};
    // Polls up to 100 times, 10 ms apart, because right after fork the child may not yet run as
    // nobody.
    for (int i = 0; i < 100 && !(vantrel_process_info(pid, &record) == 0 && record.uid == nobody->pw_uid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // until it has become nobody's
    ASSERT_EQ(record.uid, nobody->pw_uid);
    // The native call refuses with EPERM and the child stays alive.
    EXPECT_EQ(vantrel_signal_verified(&record, SIGKILL), EPERM);
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0);

    auto identity = ProcessIdentity::read(table, pid);
    ASSERT_TRUE(identity);
    OpenFile file(identity, pid, "sleep", nobody->pw_uid, "cwd", " ", "DIR", "/", std::nullopt);
    // File and process both belong to nobody rather than the caller, so the policy refuses.
    EXPECT_FALSE(FileProcessPolicy::permits(file, ::getuid(), ::getpid(), table.protectedExecutables()));
    // The identity's signal reports closeDenied without killing the child.
    EXPECT_EQ(errorOf([&] { identity->signal(table, SIGKILL); }), L10n::text("quickLook.closeDenied"));
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0);
}

}  // namespace
}  // namespace vantrel
