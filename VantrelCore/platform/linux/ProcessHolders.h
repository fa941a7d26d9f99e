#pragma once
#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace vantrel {

// What a search for holders looks for: files on given mounts (by mount id,
// which is unique across all namespaces), on given file systems (by st_dev,
// where the mount id cannot be had), and the given block devices themselves
// opened as device nodes.
struct HeldThings {
    std::set<std::uint64_t> mountIds;
    std::set<dev_t> fileSystems;
    std::set<dev_t> blockDevices;
};

// One way a process holds something.
struct Holding {
    enum Kind { file, workingFolder, rootFolder, program, memoryMap, openDevice };
    pid_t pid = 0;
    Kind kind = file;
    // For `openDevice`: the block device that is open. Otherwise the file
    // system the thing lies on, and its mount where that is known (0 if not).
    dev_t device = 0;
    std::uint64_t mountId = 0;
};

struct HolderSearch {
    std::vector<Holding> holdings;  // in process order
    // False when some process other than a kernel thread could not be
    // looked into (another user's, without the rights to see its files):
    // others may hold things too.
    bool complete = true;

    std::set<pid_t> processes() const;
    bool holdsDevice() const;
};

// Walks /proc once and finds every process that holds any of `things`
// through its open descriptors, working folder, root folder, program or
// memory maps. Nothing is ever asked of a mounted file system itself, so an
// unresponsive one cannot stop the search; a process that ends meanwhile is
// passed over. The calling process is left out. A large table is looked
// into by several threads; the holdings still come in process order.
HolderSearch findHolders(const HeldThings& things, const std::string& procRoot = "/proc");

// The program of a process as /proc shows it; empty when it cannot be read.
std::string programOf(pid_t pid, const std::string& procRoot = "/proc");

}  // namespace vantrel
