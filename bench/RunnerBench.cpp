// The command runner's cost over a bare spawn and wait of the same program.
#include "commands/CommandRunner.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

// Lets the bare spawn pass the child this process's own environment.
extern char** environ;

namespace {

void BareSpawnAndWait(benchmark::State& state) {
    // Writable array because posix_spawn's argv holds char pointers, not const ones.
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    for (auto _ : state) {
        pid_t pid;
        posix_spawn(&pid, program, nullptr, nullptr, argv, environ);
        int status;
        waitpid(pid, &status, 0);
        // Keeps the wait's status observed so the loop body is not optimised away.
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BareSpawnAndWait)->Unit(benchmark::kMicrosecond);

void CommandRunnerRun(benchmark::State& state) {
    for (auto _ : state) {
        // Same program as BareSpawnAndWait, so the difference in time per iteration is the
        // runner's own cost.
        auto result = vantrel::CommandRunner::run("/bin/true", {}, 10);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(CommandRunnerRun)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
