#pragma once
// What the walks over /proc share: the holder search of the ejection
// (ProcessHolders) and the open-file scan (ProcOpenFiles) look at the same
// links and maps, in the same careful way.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::procfs {

// What the kernel adds to the name of a removed file in its links and tables.
inline constexpr std::string_view deletedMark = " (deleted)";

enum class Look { seen, gone, denied };


// Every call here takes a folder (a descriptor, or AT_FDCWD) and a name
// relative to it: a walk opens each process's folder once, and the many
// lookups below it do not walk /proc/PID again.

// What a link of /proc (a descriptor, the working folder, a map) points at.
// AT_STATX_DONT_SYNC: the kernel answers from what it knows, so a file
// system that does not answer is never asked; the magic link is followed
// without a lookup in the file system itself. `gone` covers a descriptor
// closed, a map unmapped or a process ended meanwhile.
Look examine(int folder, const char* name, struct statx& out);
inline Look examine(const std::string& link, struct statx& out) { return examine(AT_FDCWD, link.c_str(), out); }

dev_t deviceOf(const struct statx& sx);
// The mount the file was reached through, where the kernel tells it.
std::optional<std::uint64_t> mountIdOf(const struct statx& sx);

// One process's folder in /proc: `fd` is open on it (O_PATH) during the visit.
struct ProcessFolder {
    pid_t pid;
    int fd;
    const std::string& path;  // "/proc/PID"
};

// Calls `visit` for every process in `procRoot`, in the order the folder
// lists them (rising numbers); a process that ended before its folder could
// be opened is passed over. False when `procRoot` cannot be read.
bool forEachProcess(const std::string& procRoot, const std::function<void(const ProcessFolder&)>& visit);

// The numbers of the processes in `procRoot`, in the order the folder lists
// them (rising); nothing when it cannot be read.
std::optional<std::vector<pid_t>> processNumbers(const std::string& procRoot);

// Visits the processes `pids` of `procRoot` as forEachProcess does, from up
// to `threads` threads at once: each process once, by one of them, in no
// set order, with its place in `pids` and the number of the thread (below
// `threads`). A process that ended before its folder could be opened is
// passed over. What `visit` throws is thrown here once every thread has stopped.
void visitProcesses(const std::string& procRoot, const std::vector<pid_t>& pids, unsigned threads,
                    const std::function<void(const ProcessFolder&, size_t, unsigned)>& visit);

// How many threads a walk over `processes` processes may use: the
// processors this one may run on, at most four, and one for every few
// dozen processes, since each thread costs about as much as looking into them.
unsigned walkThreads(size_t processes);

// The target of a link; nothing when it cannot be read.
std::optional<std::string> readLink(int folder, const char* name);
inline std::optional<std::string> readLink(const std::string& link) { return readLink(AT_FDCWD, link.c_str()); }

// A small file of /proc whole; nothing when it cannot be read, with errno
// telling why. The second form reads into `text`, whose room is kept for
// the next file.
std::optional<std::string> readFile(int folder, const char* name);
inline std::optional<std::string> readFile(const std::string& path) { return readFile(AT_FDCWD, path.c_str()); }
bool readFile(int folder, const char* name, std::string& text);

// Calls `visit(opened, entry)` for each entry of the folder `name` below
// `folder` ("." and ".." left out), where `opened` is that folder, open for
// lookups relative to it. False when it cannot be opened, with errno
// telling why.
bool forEachEntry(int folder, const char* name, const std::function<void(int, const char*)>& visit);

// The numbered entries of the folder `name` below `folder` (a process's
// descriptors), in the order the kernel lists them. Returns that folder,
// open for lookups relative to it, for the caller to close; -1 when it
// cannot be opened, with errno telling why.
int openNumbered(int folder, const char* name, std::vector<int>& numbers);

// One line of /proc/PID/maps:
//   start-end perms offset major:minor inode path
// The path is as the kernel writes it there: a line feed of the name as
// "\012", a removed file followed by " (deleted)". Anonymous maps have
// inode 0.
struct MapLine {
    unsigned long start = 0;
    unsigned long end = 0;
    dev_t device = 0;
    std::uint64_t inode = 0;
    std::string_view path;
};
bool parseMapLine(std::string_view line, MapLine& out);

// Calls `visit` for each line of a maps file's text.
void forEachMapLine(std::string_view maps, const std::function<void(const MapLine&)>& visit);

// Whether a process is a kernel thread (PF_KTHREAD in its stat): it never
// holds files, and an ordinary user is never let into it.
bool isKernelThread(int processFolder);
// The same, told from the text of /proc/PID/stat.
bool isKernelThreadStat(std::string_view stat);

}  // namespace vantrel::procfs
