/*
 * Reads /proc without asking any mounted file system anything. processNumbers lists the root once
 * through raw getdents64 records. visitProcesses then opens each process folder as an O_PATH
 * descriptor and spreads the processes over parallelFor workers, and walkThreads chooses how many
 * workers. The lookups below that (statx of links, link targets, small files, folder listings) are
 * made relative to such a folder descriptor. The map and stat parsers work on text already read,
 * and MapLine::path views into that text, so the text must outlive it.
 */
#include "platform/linux/ProcfsWalk.h"

#include "platform/linux/Descriptor.h"

#include "platform/linux/ParallelFor.h"

#include <dirent.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#ifndef STATX_MNT_ID
// The kernel sets this bit in stx_mask only when it filled stx_mnt_id, which is why mountIdOf
// checks the mask before reading the id.
#define STATX_MNT_ID 0x00001000U
#endif

namespace vantrel::procfs {

Look examine(int folder, const char* name, struct statx& out) {
    if (::statx(folder, name, AT_STATX_DONT_SYNC,
                STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_NLINK | STATX_MNT_ID, &out) == 0)
        return Look::seen;
    // Any errno other than a lack of rights counts as gone, so callers deal with three outcomes
    // only.
    return errno == EACCES || errno == EPERM ? Look::denied : Look::gone;
}

dev_t deviceOf(const struct statx& sx) { return makedev(sx.stx_dev_major, sx.stx_dev_minor); }

std::optional<std::uint64_t> mountIdOf(const struct statx& sx) {
    // A kernel that does not know the request leaves the bit clear, and stx_mnt_id is then not to
    // be read.
    if (!(sx.stx_mask & STATX_MNT_ID)) return std::nullopt;
    return sx.stx_mnt_id;
}


namespace {

// The entries of an open folder straight from the kernel: a walk lists
// hundreds of folders, and a directory stream would allocate a buffer for
// each.
template <typename Visit>
void readEntries(int fd, Visit&& visit) {
    // Aligned for the dirent64 records that the kernel writes into it.
    alignas(8) char buffer[16384];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the folder; any other error also ends the listing quietly, leaving
        // the entries seen so far.
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            // Drops every name that begins with a dot, which includes "." and "..".
            if (entry->d_name[0] != '.') visit(entry->d_name);
            // d_reclen includes the record's padding, so it lands on the next record.
            at += entry->d_reclen;
        }
    }
}

}  // namespace

std::optional<std::vector<pid_t>> processNumbers(const std::string& procRoot) {
    const int fd = ::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<pid_t> pids;
    readEntries(fd, [&](const char* name) {
        // A process folder's name starts with a nonzero digit, so "self" and "sys" are passed over
        // here.
        if (*name < '1' || *name > '9') return;
        pid_t pid = 0;
        const char* end = name + std::strlen(name);
        const auto [stop, error] = std::from_chars(name, end, pid);
        // stop == end rejects names like "12a", and an error rejects numbers too large for pid_t.
        if (error == std::errc() && stop == end) pids.push_back(pid);
    });
    ::close(fd);
    return pids;
}

bool forEachProcess(const std::string& procRoot, const std::function<void(const ProcessFolder&)>& visit) {
    const std::optional<std::vector<pid_t>> pids = processNumbers(procRoot);
    if (!pids) return false;
    // One thread, so visit sees processes in list order, and the index and worker are dropped.
    visitProcesses(procRoot, *pids, 1, [&](const ProcessFolder& process, size_t, unsigned) { visit(process); });
    return true;
}

void visitProcesses(const std::string& procRoot, const std::vector<pid_t>& pids, unsigned threads,
                    const std::function<void(const ProcessFolder&, size_t, unsigned)>& visit) {
    // Only an anchor for openat; nothing is read through it.
    const Descriptor proc(::open(procRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (proc.get() < 0) return;
    // ProcessFolder::path refers to the string of the worker that handles the process, and the
    // next process that worker handles overwrites it, so it is valid only during the visit.
    std::vector<std::string> paths(threads);  // room of each thread's own
    parallelFor(pids.size(), threads, [&](size_t i, unsigned worker) {
        char name[16];
        *std::to_chars(name, name + sizeof name - 1, pids[i]).ptr = '\0';
        const Descriptor folder(::openat(proc.get(), name, O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() < 0) return;  // ended meanwhile
        std::string& path = paths[worker];
        // For example, "/proc" and pid 1234 give "/proc/1234".
        path.assign(procRoot).append("/").append(name);
        visit(ProcessFolder{pids[i], folder.get(), path}, i, worker);
    });
}

unsigned walkThreads(size_t processes) {
    cpu_set_t allowed;
    const unsigned processors =
        ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? static_cast<unsigned>(CPU_COUNT(&allowed)) : 1;
    // With 100 processes and 8 processors this gives min(8, 4, 3) = 3 threads; with 20 processes
    // it gives 0, which the max below raises to 1.
    const auto byWork = static_cast<unsigned>(std::min<size_t>(processes / 32, 4));
    return std::max(1U, std::min({processors, 4U, byWork}));
}

std::optional<std::string> readLink(int folder, const char* name) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(folder, name, target.data(), target.size());
        if (n < 0) return std::nullopt;
        // readlinkat adds no NUL, and a result that fills the buffer may be cut short, so only a
        // shorter result is taken as whole.
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            return target;
        }
        // The sizes tried are 256, 1 KiB, 4 KiB and so on up to 4 MiB; past that it gives up.
        if (target.size() > 1 << 20) return std::nullopt;
        target.resize(target.size() * 4);
    }
}

bool forEachEntry(int folder, const char* name, const std::function<void(int, const char*)>& visit) {
    // The folder is closed on return, so the descriptor handed to visit is valid only during the
    // call.
    const Descriptor fd(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    readEntries(fd.get(), [&](const char* entry) { visit(fd.get(), entry); });
    return true;
}

int openNumbered(int folder, const char* name, std::vector<int>& numbers) {
    numbers.clear();
    const int fd = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    readEntries(fd, [&](const char* entry) {
        int number = 0;
        const char* end = entry + std::strlen(entry);
        // A non-numeric name stops from_chars at its first character, so the name is not taken.
        if (std::from_chars(entry, end, number).ptr == end) numbers.push_back(number);
    });
    // Left open on success; closing it is the caller's duty.
    return fd;
}

bool readFile(int folder, const char* name, std::string& text) {
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t used = 0;
    for (;;) {
        // Grows when fewer than 4096 bytes are free: first to 16384 bytes, then by doubling. The
        // text's old content is overwritten from the start, and only its room is kept.
        if (text.size() - used < 4096) text.resize(std::max<size_t>(16384, text.size() * 2));
        const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may change errno, so read's error is saved and put back for the caller.
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    ::close(fd);
    // Trims the room down to the bytes actually read.
    text.resize(used);
    return true;
}

std::optional<std::string> readFile(int folder, const char* name) {
    std::string text;
    if (!readFile(folder, name, text)) return std::nullopt;
    return text;
}

namespace {

// Hexadecimal digits up to `stop`; false when there are none or others.
bool hex(std::string_view& text, char stop, unsigned long& value) {
    value = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] != stop; ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return false;
        value = value * 16 + digit;
    }
    // Fails on an empty field (i == 0) or when `stop` never comes (i reaches the end).
    if (i == 0 || i == text.size()) return false;
    // Consumes the digits and `stop` itself; for example, "7f00-1000 " leaves value 0x7f00 and the
    // text "1000 ".
    text.remove_prefix(i + 1);
    return true;
}

// Skips one field and the spaces after it.
bool skipField(std::string_view& text) {
    const size_t space = text.find(' ');
    if (space == std::string_view::npos) return false;
    const size_t next = text.find_first_not_of(' ', space);
    // A field with nothing after it fails, so trailing spaces alone are not enough.
    if (next == std::string_view::npos) return false;
    text.remove_prefix(next);
    return true;
}

}  // namespace

bool parseMapLine(std::string_view line, MapLine& out) {
    unsigned long major = 0, minor = 0;
    // For "00400000-00452000 r-xp 00000000 08:02 173521 /usr/bin/x" this gives start 0x400000, end
    // 0x452000, device 8:2, inode 173521 and path "/usr/bin/x".
    if (!hex(line, '-', out.start) || !hex(line, ' ', out.end)) return false;
    if (!skipField(line) || !skipField(line)) return false;  // permissions, offset
    if (!hex(line, ':', major) || !hex(line, ' ', minor)) return false;
    out.device = makedev(static_cast<unsigned>(major), static_cast<unsigned>(minor));
    std::uint64_t inode = 0;
    size_t i = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        inode = inode * 10 + static_cast<unsigned>(line[i] - '0');
    // Anonymous maps still write "0", so having no digits at all means the line is malformed.
    if (i == 0) return false;
    out.inode = inode;
    line.remove_prefix(i);
    // The path starts after the padding; a name may itself begin with spaces,
    // but the kernel pads to a fixed column only, so every path starts with
    // "/" or "[" (a named anonymous map).
    const size_t start = line.find_first_not_of(' ');
    // The path views into `line`, so it lives only as long as the maps text.
    out.path = start == std::string_view::npos ? std::string_view() : line.substr(start);
    return true;
}

void forEachMapLine(std::string_view maps, const std::function<void(const MapLine&)>& visit) {
    while (!maps.empty()) {
        const size_t end = maps.find('\n');
        const std::string_view line = maps.substr(0, end);
        // A last line without a line feed is taken whole.
        maps.remove_prefix(end == std::string_view::npos ? maps.size() : end + 1);
        MapLine parsed;
        // Lines that do not parse are skipped without notice.
        if (parseMapLine(line, parsed)) visit(parsed);
    }
}

bool isKernelThread(int processFolder) {
    const std::optional<std::string> stat = readFile(processFolder, "stat");
    // An unreadable stat counts as no kernel thread.
    return stat && isKernelThreadStat(*stat);
}

bool isKernelThreadStat(std::string_view stat) {
    // pid (comm) state ppid pgrp session tty tpgid flags ...: the name may
    // hold anything, so the fields are counted after its last ")".
    const size_t close = stat.rfind(')');
    // rfind, since the name in parentheses may itself contain ")".
    if (close == std::string_view::npos) return false;
    std::string_view rest = stat.substr(close + 1);
    // The min keeps npos from overrunning when only spaces follow.
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    for (int field = 0; field < 6; ++field)  // state ppid pgrp session tty_nr tpgid
        if (!skipField(rest)) return false;
    unsigned long flags = 0;
    // After the six fields skipped above, the flags field comes next.
    for (size_t i = 0; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i)
        flags = flags * 10 + static_cast<unsigned long>(rest[i] - '0');
    constexpr unsigned long kernelThread = 0x00200000;  // PF_KTHREAD
    return (flags & kernelThread) != 0;
}

}  // namespace vantrel::procfs
