#pragma once
// The open files on one mounted file system, found by walking /proc, and
// told the way lsof tells them: the answer is what
// `lsof -n -P -F0pcufatns +f -- MOUNT` would give, field for field, so that
// everything after the scan reads one format whichever source answered.
#include "commands/CommandResult.h"
#include "platform/linux/ProcessHolders.h"

#include <optional>
#include <string>
#include <vector>

namespace vantrel::ProcOpenFiles {

// Every process this one may look into, each with its working folder
// (cwd), root folder (rtd), program (txt), files mapped into memory (mem,
// or DEL once removed) and descriptors (by number), where they lie on the
// file system mounted at `mountPath`: on any of its mounts (bind mounts,
// btrfs subvolumes) in the process's own mount namespace. Nothing is ever
// asked of a mounted file system that the kernel cannot answer from what it
// knows, so a file system that stopped answering holds nothing up.
//
// Status 0 when something is open, 1 when nothing is, 2 when some process
// could not be looked into (another user's, as an ordinary user); the
// output so far and `timedOut` once `timeoutSeconds` have passed.
//
// Nothing when this way cannot answer: /proc is not there or not readable,
// or nothing is mounted at `mountPath` (then lsof has the last word).
std::optional<CommandResult> list(const std::string& mountPath, double timeoutSeconds,
                                  const std::string& procRoot = "/proc");

// The same for several mount points at once, in one walk of /proc: each
// process's links, maps and descriptors are looked at once and told to every
// file system they lie on. One answer per mount point, in order; nothing for
// a mount point where `list` would answer nothing. Status 2 and `timedOut`
// hold for every answer alike, since the walk is one.
std::vector<std::optional<CommandResult>> listMany(const std::vector<std::string>& mountPaths, double timeoutSeconds,
                                                   const std::string& procRoot = "/proc");

// What is sought on one whole disk: everything its ejection looks for
// (HeldThings); `mountPaths` are the disk's volumes here, below which names
// may be looked up when `lookups` allows it.
struct HoldingQuery {
    HeldThings things;
    std::vector<std::string> mountPaths;
    bool lookups = false;
};

// The same for everything of each whole disk, in one walk of /proc for all
// of them, found as its ejection looks for holders: files on any mount of
// its file systems in any namespace, named as each process sees them
// (through a bind mount elsewhere, in another namespace, or by the /proc
// link where the path is too long to be written), and its devices opened as
// such. One answer per query, in order; nothing when /proc cannot serve.
std::optional<std::vector<CommandResult>> listHolding(const std::vector<HoldingQuery>& queries,
                                                      double timeoutSeconds, const std::string& procRoot = "/proc");

// Whether `procRoot` lists every process of the system: it is this
// process's own pid namespace's, and that namespace is the system's first.
bool seesEveryProcess(const std::string& procRoot = "/proc");

}  // namespace vantrel::ProcOpenFiles
