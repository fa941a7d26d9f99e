/*
 * Spawns the probe, optionally behind a launcher, with its standard output on a pipe and / as its
 * working folder. It then waits up to ten seconds for the probe's first output, and the holder
 * counts as ready only if that output begins with "ready". end() kills and reaps the process and
 * clears both fields, so later calls do nothing.
 */
#include "ProbeHolder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

extern char** environ;

namespace vantrel::testing {

std::string ProbeHolder::probePath() {
    // The probe is looked for in the folder of the running executable.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "hold-probe").string();
}

ProbeHolder::ProbeHolder(const std::string& mode, const std::string& path, std::vector<std::string> launcher,
                         std::string program) {
    std::vector<std::string> words = std::move(launcher);
    words.push_back(program.empty() ? probePath() : program);
    words.push_back(mode);
    words.push_back(path);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (pid_ > 0) {
        // "ready" arrives once it holds; a probe that fails closes the pipe.
        pollfd p{out[0], POLLIN, 0};
        char buffer[16] = {};
        // A single read of at most 15 bytes. The zeroed buffer keeps the string terminated, and
        // rfind at 0 tests for the prefix.
        if (::poll(&p, 1, 10000) == 1 && ::read(out[0], buffer, sizeof buffer - 1) > 0)
            ready_ = std::string(buffer).rfind("ready", 0) == 0;
    }
    ::close(out[0]);
}

void ProbeHolder::end() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        ready_ = false;
    }
}

}  // namespace vantrel::testing
