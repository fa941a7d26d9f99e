#include "platform/linux/ExecProgram.h"

#include "platform/linux/DesktopEntry.h"

#include <sys/stat.h>

#include <span>

namespace vantrel::desktop {
namespace {

constexpr const char* envProgram = "/usr/bin/env";
// The script that also passes on its arguments: with none after the
// program, it runs it as `exec "$0"` does.
constexpr const char* shellScriptWithArguments = "exec \"$0\" \"$@\"";

// The program a word names. Once env has changed PATH, only a word with a
// slash is found for certain: a bare name would be looked up in a PATH
// other than this process's.
std::optional<std::string> locate(const std::string& word, bool ownPath) {
    if (!ownPath && word.find('/') == std::string::npos) return std::nullopt;
    return findProgram(word);
}

// The words after env's options and assignments, or nothing when env is
// given anything else. `ownPath` turns false when they unset or set PATH.
std::optional<std::span<const std::string>> afterEnv(std::span<const std::string> words, bool& ownPath) {
    size_t i = 1;
    for (; i < words.size() && words[i].starts_with('-'); ++i) {
        const std::string& option = words[i];
        if (option == "--") {
            ++i;
            break;
        }
        if (option == "-i") {
            ownPath = false;
        } else if (option == "-u" && i + 1 < words.size() && !words[i + 1].empty() &&
                   words[i + 1].find('=') == std::string::npos) {
            if (words[++i] == "PATH") ownPath = false;
        } else {
            // Anything else may change what runs: -S splits a word into a
            // command line of its own, -C changes the folder, and so on.
            return std::nullopt;
        }
    }
    // env takes every following word with "=" as an assignment.
    for (; i < words.size() && words[i].find('=') != std::string::npos; ++i)
        if (words[i].starts_with("PATH=")) ownPath = false;
    return words.subspan(i);
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat first, second;
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::optional<std::string> programStarted(const std::vector<std::string>& words) {
    std::span<const std::string> run(words);
    bool ownPath = true;
    if (run.size() > 1) {
        if (const auto env = findProgram(run[0]); env && sameFile(*env, envProgram)) {
            const auto rest = afterEnv(run, ownPath);
            if (!rest) return std::nullopt;
            run = *rest;
        }
    }
    if (run.size() == 1) return locate(run[0], ownPath);
    // Only the system's sh: bash, for one, first runs the file that
    // BASH_ENV names, which no word here shows.
    if (run.size() == 4 && run[1] == "-c" && (run[2] == shellScript || run[2] == shellScriptWithArguments)) {
        const auto shell = locate(run[0], ownPath);
        if (shell && sameFile(*shell, shellProgram)) return locate(run[3], ownPath);
    }
    return std::nullopt;
}

}  // namespace vantrel::desktop
