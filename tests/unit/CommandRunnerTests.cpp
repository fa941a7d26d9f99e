/*
 * Runs real child processes through CommandRunner::run and checks what comes back: stdout and
 * stderr kept apart, the exit status or the signal number, the environment and working folder the
 * tool gets, and how timeouts end a tool with SIGTERM and then SIGKILL. Most cases go through sh,
 * which hands one line to /bin/sh -c. The WithoutPoll fixture puts an always-failing function in
 * place of RunnerPoll's poll for the length of each test, and restores the previous one
 * afterwards, so the runner's fallback has to keep the same output and the same deadlines.
 */
#include "commands/CommandRunner.h"
#include "commands/RunnerPoll.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

namespace vantrel {
namespace {

using Clock = std::chrono::steady_clock;

// Elapsed seconds on the steady clock, so the timing bounds are not moved by wall-clock changes.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The whole line is a single argument to -c, so the shell handles quoting, redirection and `&`;
// the timeout defaults to 10 seconds with the default grace.
CommandResult sh(const std::string& line, double timeout = 10, RunnerGrace grace = {}) {
    return CommandRunner::run("/bin/sh", {"-c", line}, timeout, grace);
}

TEST(CommandRunner, KeepsBothStreamsAndJoinsThemInText) {
    // The two streams are captured apart even when writes interleave; text() puts all of stdout
    // before stderr, giving "out1out2err1".
    CommandResult r = sh("printf out1; printf err1 >&2; printf out2; exit 3");
    EXPECT_EQ(r.output, "out1out2");
    EXPECT_EQ(r.error, "err1");
    EXPECT_EQ(r.text(), "out1out2err1");
    EXPECT_EQ(r.status, 3);
    EXPECT_FALSE(r.timedOut);
}

TEST(CommandRunner, DrainsAFullErrorPipeWhileTheToolRuns) {
    // Three million bytes on stderr is more than a pipe holds; unless stderr is read while the
    // tool runs, the shell blocks on its write and never reaches `echo done`.
    CommandResult r = sh("head -c 3000000 /dev/zero >&2; echo done", 20);
    EXPECT_EQ(r.error.size(), 3000000u);
    EXPECT_EQ(r.output, "done\n");
    EXPECT_EQ(r.status, 0);
}

TEST(CommandRunner, FixedLocaleFolderAndNullInput) {
    // VANTREL_PROBE must reach the tool unchanged, while the French LANG must not: the expected
    // "C|C|" shows that LC_ALL and LANG are both C. `pwd` prints "/", and `cat` returns at once,
    // so stdin is empty.
    setenv("VANTREL_PROBE", "passed on", 1);
    setenv("LANG", "fr_FR.UTF-8", 1);
    CommandResult r = sh("echo \"$LC_ALL|$LANG|$VANTREL_PROBE\"; pwd; cat; echo end");
    // LANG is removed here, after the run, so later tests do not inherit the French value.
    unsetenv("LANG");
    EXPECT_EQ(r.output, "C|C|passed on\n/\nend\n");
}

TEST(CommandRunner, PassesArgumentsAsTheyAre) {
    // No shell is involved: "$HOME", the quotes and "*" reach printf exactly as written.
    CommandResult r = CommandRunner::run("/usr/bin/printf", {"[%s]", "two words", "$HOME", "'quoted'", "*"}, 5);
    EXPECT_EQ(r.output, "[two words][$HOME]['quoted'][*]");
}

TEST(CommandRunner, LaunchFailureIsThrown) {
    // A tool that cannot be started is reported as a thrown std::system_error, not as a status.
    EXPECT_THROW(CommandRunner::run("/nonexistent/tool", {}, 5), std::system_error);
}

TEST(CommandRunner, StatusOfASignalledToolIsTheSignalNumber) {
    // The shell kills itself, and status holds the signal number itself: SIGKILL.
    EXPECT_EQ(sh("kill -KILL $$").status, SIGKILL);
}

TEST(CommandRunner, FinishingBeforeTheLimitSendsNothing) {
    CommandResult r = sh("sleep 0.2; echo finished", 1.0);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "finished\n");
}

TEST(CommandRunner, TerminatesAtTheLimit) {
    auto start = Clock::now();
    // With `exec`, sleep replaces the shell, so the process that gets SIGTERM at 0.3 s is the one
    // holding the pipes; the output written before that is kept.
    CommandResult r = sh("echo started; exec sleep 30", 0.3);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.status, SIGTERM);
    EXPECT_EQ(r.output, "started\n") << "output written before the limit is kept";
    EXPECT_LT(secondsSince(start), 2.0);
}

TEST(CommandRunner, KillsAToolThatIgnoresTerminationAfterTheGrace) {
    // The default gap between SIGTERM and SIGKILL is 2 seconds.
    EXPECT_EQ(RunnerGrace{}.killAfterSeconds, 2.0);
    // The grace is shortened here; the rule is the same at 2 seconds.
    RunnerGrace grace{0.4, 2.0};
    auto start = Clock::now();
    // The trap ignores TERM, so the tool lives until SIGKILL: 0.2 s limit plus 0.4 s grace gives
    // at least 0.6 s, with an upper bound of 1.5 s.
    CommandResult r = sh("trap '' TERM; exec sleep 30", 0.2, grace);
    double elapsed = secondsSince(start);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.status, SIGKILL);
    EXPECT_GE(elapsed, 0.6);
    EXPECT_LT(elapsed, 1.5);
}

TEST(CommandRunner, DoesNotWaitForeverForADescendantHoldingThePipes) {
    // The first value, 2.0, keeps SIGKILL far away; the second, 0.3, bounds how long the runner
    // waits for the pipes once the shell has exited.
    RunnerGrace grace{2.0, 0.3};
    auto start = Clock::now();
    // The background `sleep 5` inherits the pipes and keeps them open; the test needs the result
    // well before those 5 seconds, with status 0 and no timeout.
    CommandResult r = sh("sleep 5 & echo parent done", 10, grace);
    EXPECT_EQ(r.output, "parent done\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.timedOut);
    EXPECT_LT(secondsSince(start), 2.0);
}

TEST(CommandRunner, ManyCallsAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    // Eight runs in parallel, each checking that it got back exactly its own output.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            CommandResult r = sh("echo " + std::to_string(i));
            if (r.output == std::to_string(i) + "\n") ++good;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(good, 8);
}

// With poll failing from the first call, the runner still collects what the
// tool writes, and still keeps every deadline: it looks in short steps.
class WithoutPoll : public ::testing::Test {
protected:
    // Fails every time with ENOMEM and counts its calls, so a test can prove the replacement was
    // actually used.
    static int failingPoll(pollfd*, nfds_t, int) {
        ++calls;
        errno = ENOMEM;
        return -1;
    }
    void SetUp() override {
        calls = 0;
        // replace returns the function it displaced; it is kept here so TearDown can put it back.
        previous = RunnerPoll::replace(failingPoll);
    }
    void TearDown() override { RunnerPoll::replace(previous); }

    // Static because failingPoll is a plain function with no object to reach; reset in SetUp and
    // again before each case.
    static inline std::atomic<int> calls{0};
    RunnerPoll::Function previous = nullptr;
};

TEST_F(WithoutPoll, KeepsTheLimitsAndTheOutput) {
    struct Case {
        const char* name;
        const char* line;
        double timeout;
        RunnerGrace grace;
        std::int32_t status;
        bool timedOut;
        std::string output;
        size_t errorBytes;
        double atLeast, below;  // seconds
    };
    const Case cases[] = {
        {"ends by itself", "printf out; printf err >&2; exit 3", 10, {}, 3, false, "out", 3, 0, 2},
        {"fills a pipe", "head -c 300000 /dev/zero >&2; echo done", 20, {}, 0, false, "done\n", 300000, 0, 5},
        {"terminated at the limit", "echo started; exec sleep 30", 0.3, {}, SIGTERM, true, "started\n", 0, 0.3, 2},
        {"killed after the grace", "trap '' TERM; exec sleep 30", 0.2, {0.4, 2.0}, SIGKILL, true, "", 0, 0.6, 1.5},
        {"a descendant keeps the pipes", "sleep 5 & echo parent done", 10, {2.0, 0.3}, 0, false, "parent done\n", 0,
         0, 2},
    };
    // Each case repeats a test from above with poll failing; the pipe fill is smaller, and the
    // timing bounds stay the same.
    for (const auto& c : cases) {
        calls = 0;
        auto start = Clock::now();
        CommandResult r = sh(c.line, c.timeout, c.grace);
        const double elapsed = secondsSince(start);
        EXPECT_GT(calls, 0) << c.name << ": the failing poll was not used";
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.timedOut, c.timedOut) << c.name;
        EXPECT_EQ(r.output, c.output) << c.name;
        EXPECT_EQ(r.error.size(), c.errorBytes) << c.name;
        EXPECT_GE(elapsed, c.atLeast) << c.name;
        EXPECT_LT(elapsed, c.below) << c.name;
    }
}

}  // namespace
}  // namespace vantrel
