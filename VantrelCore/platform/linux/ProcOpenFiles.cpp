#include "platform/linux/ProcOpenFiles.h"

#include "platform/linux/MountTable.h"
#include "platform/linux/Descriptor.h"
#include "platform/linux/ParallelFor.h"
#include "platform/linux/ProcfsWalk.h"
#include "text/PathText.h"
#include "service/LsofParser.h"

#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

#ifndef PROC_SUPER_MAGIC
#define PROC_SUPER_MAGIC 0x9fa0
#endif

namespace vantrel::ProcOpenFiles {
namespace {

using procfs::Look;

constexpr unsigned statxFields = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_MNT_ID;

// What the scan looks for: the file system mounted at the path asked about
// (on any of its mounts), or everything that makes a whole disk busy, as
// its ejection looks for it.
class Sought {
public:
    // The file system mounted at `mountPath`.
    Sought(const std::string& mountPath, const MountEntry& mount, const MountTable& ownTable,
           const std::string& procRoot)
        : lookups_(mount.isLocal() && !mount.isServedFromUserSpace()), learnsNamespaces_(true) {
        things_.fileSystems.insert(mount.device);
        prefixes_.push_back(withSlash(mountPath));
        add(ownTable);
        // Where every file carries the file system's own number, that number
        // finds them all, through any mount in any namespace. Where the root
        // has another (a btrfs subvolume has one of its own), the mounts in
        // each namespace must be known too. (The mount point's root answers
        // from what the kernel knows.)
        struct statx root;
        learnsNamespaces_ =
            ::statx(AT_FDCWD, mountPath.c_str(), AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT, STATX_TYPE, &root) != 0 ||
            procfs::deviceOf(root) != mount.device;
        if (auto own = procfs::readLink(procRoot + "/self/ns/mnt")) namespaces_.insert(*own);
    }

    // Everything of a disk: `things` holds every mount of its file systems
    // in every namespace, and its devices; `mountPaths` are its volumes here.
    Sought(HeldThings things, const std::vector<std::string>& mountPaths, bool lookups)
        : things_(std::move(things)), lookups_(lookups), learnsNamespaces_(false) {
        for (const auto& path : mountPaths) prefixes_.push_back(withSlash(path));
    }

    // Whether a file lies on it: reached through one of its mounts (which
    // also finds the files of a btrfs subvolume, whose own number is not the
    // file system's), or carrying a file system's number (a mount that no
    // table lists any more, or a kernel that does not tell the mount).
    bool holds(const struct statx& sx) const {
        if (things_.fileSystems.count(procfs::deviceOf(sx))) return true;
        const auto id = procfs::mountIdOf(sx);
        return id && things_.mountIds.count(*id);
    }
    // Whether it is one of the disk's devices, opened as such.
    bool isDevice(const struct statx& sx) const {
        return S_ISBLK(sx.stx_mode) && things_.blockDevices.count(makedev(sx.stx_rdev_major, sx.stx_rdev_minor));
    }
    // Whether a map lies on it, by the number maps give: the file system's
    // own (for btrfs too).
    bool holdsMapDevice(dev_t device) const { return things_.fileSystems.count(device) > 0; }

    // A process in another mount namespace reaches the file system through
    // mounts of that namespace: their numbers are learnt from its table,
    // once per namespace.
    void learnNamespaceOf(const procfs::ProcessFolder& process) {
        if (!learnsNamespaces_) return;
        const std::optional<std::string> ns = procfs::readLink(process.fd, "ns/mnt");
        if (!ns || !namespaces_.insert(*ns).second) return;
        // Through the pinned folder: a number reused meanwhile cannot lend its table.
        add(MountTable::read("/proc/self/fd/" + std::to_string(process.fd) + "/mountinfo"));
    }

    // Whether a path lies below one of the mount points the scan was asked about.
    bool isBelowMountPoint(const std::string& path) const {
        return std::any_of(prefixes_.begin(), prefixes_.end(), [&](const std::string& prefix) {
            return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
        });
    }

    // Whether a path on it may be looked up: a kernel file system on a disk
    // of this computer answers; a daemon's may not.
    bool allowsLookups() const { return lookups_; }
    // Whether it learns the mounts of other namespaces as the walk meets them.
    bool learnsNamespaces() const { return learnsNamespaces_; }

private:
    static std::string withSlash(const std::string& path) {
        return path.size() > 1 && path.back() == '/' ? path : path + "/";
    }

    void add(const MountTable& table) {
        for (const auto& e : table.entries())
            if (things_.fileSystems.count(e.device)) things_.mountIds.insert(static_cast<std::uint64_t>(e.id));
    }

    HeldThings things_;
    bool lookups_;
    bool learnsNamespaces_;
    std::vector<std::string> prefixes_;
    std::unordered_set<std::string> namespaces_;
};

// lsof's names for the kinds of files.
const char* typeName(std::uint16_t mode) {
    switch (mode & S_IFMT) {
        case S_IFREG: return "REG";
        case S_IFDIR: return "DIR";
        case S_IFCHR: return "CHR";
        case S_IFBLK: return "BLK";
        case S_IFIFO: return "FIFO";
        case S_IFLNK: return "LINK";
        case S_IFSOCK: return "sock";
        default: return "unknown";
    }
}

// lsof gives a size for these; for devices and pipes its number is an
// offset, which the fields asked for leave out.
std::optional<std::int64_t> sizeOf(const struct statx& sx) {
    switch (sx.stx_mode & S_IFMT) {
        case S_IFREG:
        case S_IFDIR:
        case S_IFLNK: return static_cast<std::int64_t>(sx.stx_size);
        default: return std::nullopt;
    }
}

using procfs::deletedMark;

// maps writes a line feed of a name as "\012" (and nothing else escaped).
std::string mapsPathBytes(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        if (path.compare(i, 4, "\\012") == 0) {
            out += '\n';
            i += 3;
        } else {
            out += path[i];
        }
    }
    return out;
}

template <typename Number>
void appendDecimal(std::string& out, Number n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

// Appends `part` to `whole`, taking it over where `whole` is still empty:
// a process may hold thousands of files, all in one part.
void appendTaking(std::string& whole, std::string& part) {
    if (whole.empty())
        whole.swap(part);
    else
        whole += part;
}

// lsof's fields as lsof writes them: each field a letter, its value and a
// NUL; each set closed by a line feed.
class FieldWriter {
public:
    explicit FieldWriter(std::string& out) : out_(out) {}

    void file(std::string_view descriptor, char access, const char* type, std::optional<std::int64_t> size,
              std::string_view name) {
        out_ += 'f';
        out_ += descriptor;
        out_.append("\0a", 2);
        out_ += access;
        out_.append("\0t", 2);
        out_ += type;
        out_ += '\0';
        if (size) {
            out_ += 's';
            appendDecimal(out_, *size);
            out_ += '\0';
        }
        out_ += 'n';
        out_ += LsofParser::encodeName(name);
        out_.append("\0\n", 2);
    }

    void process(pid_t pid, std::string_view command, uid_t uid) {
        out_ += 'p';
        appendDecimal(out_, pid);
        out_.append("\0c", 2);
        out_ += LsofParser::encodeName(command);
        out_.append("\0u", 2);
        appendDecimal(out_, uid);
        out_.append("\0\n", 2);
    }

private:
    std::string& out_;
};

// One process looked at for everything sought at once: each link, map and
// descriptor is examined and named once, and told to every file system (or
// disk) it lies on, each in its own answer.
class ProcessScan {
public:
    // The files for `sought[i]` go to `files[i]`; `maps` is room for the maps.
    ProcessScan(std::vector<Sought>& sought, const procfs::ProcessFolder& process, std::vector<std::string>& files,
                std::string& maps)
        : sought_(sought), process_(process), files_(files), maps_(maps) {}

    // False when the process could not be looked into.
    bool run() {
        // The program first: a process without one (a kernel thread, or one
        // that is ending and has let go of its memory) holds nothing more to
        // name, and is passed over at the cost of one call.
        struct statx program;
        const Look look = procfs::examine(process_.fd, "exe", program);
        if (look == Look::denied) return false;  // another user's: none of its links show
        if (look == Look::gone) return true;
        for (auto& sought : sought_) sought.learnNamespaceOf(process_);
        static constexpr std::pair<const char*, const char*> links[] = {{"cwd", "cwd"}, {"root", "rtd"}};
        for (const auto& [link, descriptor] : links) {
            struct statx sx;
            if (procfs::examine(process_.fd, link, sx) != Look::seen) continue;
            std::optional<std::string> name;
            for (size_t i = 0; i < sought_.size(); ++i) {
                if (!sought_[i].holds(sx)) continue;
                if (!name && !(name = nameOf(process_.fd, link, link))) break;
                FieldWriter(files_[i]).file(descriptor, ' ', typeName(sx.stx_mode), sizeOf(sx), *name);
            }
        }
        programOn_.assign(sought_.size(), false);
        std::optional<std::string> programName;
        for (size_t i = 0; i < sought_.size(); ++i) {
            if (!(programOn_[i] = sought_[i].holds(program))) continue;
            if (!programName && !(programName = nameOf(process_.fd, "exe", "exe"))) break;
            FieldWriter(files_[i]).file("txt", ' ', typeName(program.stx_mode), sizeOf(program), *programName);
        }
        memoryMaps(program);
        return descriptors();
    }

private:
    // The name of what a link points at, as its process sees it. A path
    // longer than the kernel writes (a page) still belongs to a file that
    // holds the drive: it is named as lsof names it, by the link itself.
    // Nothing when the link is gone.
    std::optional<std::string> nameOf(int folder, const char* link, std::string_view linkPath) const {
        if (std::optional<std::string> name = procfs::readLink(folder, link)) return name;
        if (errno != ENAMETOOLONG) return std::nullopt;
        std::string name = process_.path;
        name += '/';
        name += linkPath;
        name += " (readlink: File name too long)";
        return name;
    }

    // A file mapped into memory, once per file (lsof's rule: one entry for
    // each device and inode, none for the program itself, listed as txt).
    // The mount is not in maps, but its number is the file system's own.
    void memoryMaps(const struct statx& program) {
        if (!procfs::readFile(process_.fd, "maps", maps_)) return;
        struct Seen {
            size_t sought;
            std::uint64_t inode;
            std::string path;
        };
        std::vector<Seen> seen;
        std::vector<size_t> told;
        bool namesReadable = true, filesReadable = true;
        procfs::forEachMapLine(maps_, [&](const procfs::MapLine& line) {
            if (line.inode == 0) return;
            const std::string_view text = line.path;
            told.clear();
            for (size_t i = 0; i < sought_.size(); ++i) {
                if (!sought_[i].holdsMapDevice(line.device)) continue;
                if (line.inode == program.stx_ino && (line.device == procfs::deviceOf(program) || programOn_[i]))
                    continue;
                // Two subvolumes of one btrfs may hold the same inode number:
                // the path tells their files apart.
                if (std::any_of(seen.begin(), seen.end(), [&](const Seen& s) {
                        return s.sought == i && s.inode == line.inode && s.path == text;
                    }))
                    continue;
                seen.push_back(Seen{i, line.inode, std::string(text)});
                told.push_back(i);
            }
            if (told.empty()) return;

            // map_files leads to the file itself: its real name (line feeds
            // and all) for the process's owner, what it is for root, and
            // neither asks the file system.
            char link[48];
            std::snprintf(link, sizeof link, "map_files/%lx-%lx", line.start, line.end);
            struct statx file {};
            bool fileKnown = false;
            if (filesReadable) {
                const Look look = procfs::examine(process_.fd, link, file);
                fileKnown = look == Look::seen && file.stx_ino == line.inode;
                filesReadable = look != Look::denied;
            }
            std::string name;
            if (namesReadable) {
                if (auto target = procfs::readLink(process_.fd, link))
                    name = std::move(*target);
                else
                    namesReadable = errno != EACCES && errno != EPERM;
            }
            // Whether the file was removed: the file itself tells (no name
            // left to it), not the text, since a name may itself end in the
            // mark. Without the file, a name that really ends so is found by
            // a lookup of the whole text.
            const bool marked = text.ends_with(deletedMark);
            if (name.empty()) name = mapsPathBytes(text);
            for (const size_t i : told) {
                struct statx sx = file;
                bool known = fileKnown;
                bool deleted = known ? sx.stx_nlink == 0 : marked;
                if (!known && marked && lookUp(sought_[i], name, line.inode, sx)) {
                    known = true;
                    deleted = false;
                }
                FieldWriter fields(files_[i]);
                // A removed file: lsof calls it DEL and tells nothing more of it.
                if (deleted) {
                    std::string_view shown = name;
                    if (shown.ends_with(deletedMark)) shown.remove_suffix(deletedMark.size());
                    fields.file("DEL", ' ', "REG", std::nullopt, shown);
                    continue;
                }
                if (!known) known = lookUp(sought_[i], name, line.inode, sx);
                if (known)
                    fields.file("mem", ' ', typeName(sx.stx_mode), sizeOf(sx), name);
                else
                    fields.file("mem", ' ', "REG", std::nullopt, name);
            }
        });
    }

    // A path looked up, only on a file system that answers from its disk,
    // only below its mount point here (a name from another namespace could
    // lead through any mount of ours), and only when it leads to that very file.
    static bool lookUp(const Sought& sought, const std::string& name, std::uint64_t inode, struct statx& sx) {
        return sought.allowsLookups() && sought.isBelowMountPoint(name) &&
               ::statx(AT_FDCWD, name.c_str(), AT_STATX_DONT_SYNC | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, statxFields,
                       &sx) == 0 &&
               sx.stx_ino == inode && sought.holds(sx);
    }

    // The descriptors, in rising numbers as the kernel lists them. A process
    // holding thousands is looked into by several threads, each a slice.
    bool descriptors() {
        std::vector<int> numbers;
        const Descriptor opened(procfs::openNumbered(process_.fd, "fd", numbers));
        const int folder = opened.get();
        if (folder < 0) return errno != EACCES && errno != EPERM;  // ended meanwhile: nothing held
        constexpr size_t sliceSize = 256;
        const size_t slices = numbers.size() < 2 * sliceSize
                                  ? 1
                                  : std::clamp<size_t>(numbers.size() / sliceSize, 1, procfs::walkThreads(numbers.size()));
        bool complete = true;
        if (slices == 1) {
            complete = describe(folder, numbers, files_);
        } else {
            const size_t each = (numbers.size() + slices - 1) / slices;
            std::vector<std::vector<std::string>> parts(slices, std::vector<std::string>(sought_.size()));
            std::vector<char> partComplete(slices, 1);
            parallelFor(slices, static_cast<unsigned>(slices), [&](size_t slice, unsigned) {
                const size_t begin = slice * each, end = std::min(numbers.size(), begin + each);
                partComplete[slice] = describe(folder, std::span(numbers).subspan(begin, end - begin), parts[slice]);
            });
            for (size_t slice = 0; slice < slices; ++slice) {
                for (size_t i = 0; i < sought_.size(); ++i) appendTaking(files_[i], parts[slice][i]);
                complete = complete && partComplete[slice];
            }
        }
        return complete;
    }

    // The descriptors `numbers` of the folder `folder`, told into `files`. A
    // socket bound to a name on the volume is no file of it (its descriptor
    // lies on the socket file system), and a descriptor to the socket's file
    // (O_PATH) is left out as lsof does.
    bool describe(int folder, std::span<const int> numbers, std::vector<std::string>& files) const {
        bool complete = true;
        char descriptor[16];
        for (const int number : numbers) {
            *std::to_chars(descriptor, descriptor + sizeof descriptor - 1, number).ptr = '\0';
            struct statx sx;
            const Look look = procfs::examine(folder, descriptor, sx);
            if (look == Look::denied) complete = false;
            if (look != Look::seen || S_ISSOCK(sx.stx_mode)) continue;
            std::optional<std::string> name;
            struct stat link;
            for (size_t i = 0; i < sought_.size(); ++i) {
                if (!sought_[i].holds(sx) && !sought_[i].isDevice(sx)) continue;
                if (!name) {
                    name = nameOf(folder, descriptor, std::string("fd/") + descriptor);
                    if (!name || ::fstatat(folder, descriptor, &link, AT_SYMLINK_NOFOLLOW) != 0) break;  // closed
                }
                FieldWriter(files[i]).file(descriptor, accessOf(link.st_mode), typeName(sx.stx_mode), sizeOf(sx),
                                           *name);
            }
        }
        return complete;
    }

    // The link's permissions are the descriptor's access (the kernel sets
    // them from it): read, write, or "u" for both, and also for neither
    // (O_PATH), as lsof reads them.
    static char accessOf(mode_t linkMode) {
        const bool read = linkMode & S_IRUSR, write = linkMode & S_IWUSR;
        return read && !write ? 'r' : write && !read ? 'w' : 'u';
    }

    std::vector<Sought>& sought_;
    const procfs::ProcessFolder& process_;
    std::vector<std::string>& files_;
    std::string& maps_;
    std::vector<bool> programOn_;
};

bool procIsUsable(const std::string& procRoot) {
    struct statfs fs;
    if (::statfs(procRoot.c_str(), &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) return false;
    return ::access((procRoot + "/self/fd").c_str(), R_OK | X_OK) == 0;
}

std::shared_ptr<const MountTable> mountTableOf(const std::string& procRoot) {
    return procRoot == "/proc" ? MountTable::current()
                               : std::make_shared<const MountTable>(MountTable::read(procRoot + "/self/mountinfo"));
}

// Every process's files that each of `sought` finds, in one walk of /proc,
// until the deadline: one answer for each. Status 2 and `timedOut` hold for
// every answer alike, since the walk is one. Processes are looked into by
// several threads at once where the table is large, each into its own
// slot, and told in the order /proc lists them.
std::vector<CommandResult> walk(std::vector<Sought>& sought, double timeoutSeconds, const std::string& procRoot) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(std::max(timeoutSeconds, 0.0)));
    std::vector<CommandResult> results(sought.size());
    const std::vector<pid_t> pids = procfs::processNumbers(procRoot).value_or(std::vector<pid_t>());
    // What each process holds for each of `sought`, its own lines first.
    std::vector<std::vector<std::string>> found(pids.size());
    std::atomic<bool> incomplete{false}, timedOut{false};
    // A search that learns the mounts of other namespaces as it meets them
    // changes as it goes: it goes alone.
    const bool learns = std::any_of(sought.begin(), sought.end(), [](const Sought& s) { return s.learnsNamespaces(); });
    const unsigned threads = learns ? 1 : procfs::walkThreads(pids.size());

    struct Room {
        std::vector<std::string> files;  // kept from one process to the next
        std::string maps, command;
    };
    std::vector<Room> rooms(threads, Room{std::vector<std::string>(sought.size()), {}, {}});
    procfs::visitProcesses(procRoot, pids, threads, [&](const procfs::ProcessFolder& process, size_t index,
                                                         unsigned worker) {
        if (timedOut) return;
        if (Clock::now() > deadline) {
            timedOut = true;
            return;
        }
        Room* room = &rooms[worker];
        auto& files = room->files;
        for (auto& f : files) f.clear();
        // A kernel thread has nothing to look into; any other process that
        // shuts this one out might hold files.
        if (!ProcessScan(sought, process, files, room->maps).run() && !procfs::isKernelThread(process.fd))
            incomplete = true;
        if (std::all_of(files.begin(), files.end(), [](const std::string& f) { return f.empty(); })) return;
        // Read last: a process that ended meanwhile is passed over.
        struct stat owner;
        std::string& command = room->command;
        if (!procfs::readFile(process.fd, "comm", command) || ::fstat(process.fd, &owner) != 0) return;
        if (!command.empty() && command.back() == '\n') command.pop_back();
        std::vector<std::string>& own = found[index];
        own.resize(sought.size());
        for (size_t i = 0; i < sought.size(); ++i) {
            if (files[i].empty()) continue;
            FieldWriter(own[i]).process(process.pid, command, owner.st_uid);
            own[i] += files[i];
        }
    });
    for (auto& process : found)
        for (size_t i = 0; i < process.size(); ++i) appendTaking(results[i].output, process[i]);
    for (auto& result : results) {
        result.timedOut = timedOut;
        result.status = incomplete ? 2 : result.output.empty() ? 1 : 0;
    }
    return results;
}
}  // namespace

std::vector<std::optional<CommandResult>> listMany(const std::vector<std::string>& mountPaths, double timeoutSeconds,
                                                   const std::string& procRoot) {
    std::vector<std::optional<CommandResult>> answers(mountPaths.size());
    if (!procIsUsable(procRoot)) return answers;
    const std::shared_ptr<const MountTable> table = mountTableOf(procRoot);
    // Each mount point once, however many of the paths lead to it.
    std::vector<Sought> sought;
    std::vector<std::string> paths;
    std::vector<size_t> soughtOf(mountPaths.size(), SIZE_MAX);
    for (size_t i = 0; i < mountPaths.size(); ++i) {
        const std::string path = withoutTrailingSlash(mountPaths[i]);
        const auto known = std::find(paths.begin(), paths.end(), path);
        if (known != paths.end()) {
            soughtOf[i] = static_cast<size_t>(known - paths.begin());
            continue;
        }
        const MountEntry* mount = table->visibleAt(path);
        if (!mount) continue;
        soughtOf[i] = sought.size();
        sought.emplace_back(path, *mount, *table, procRoot);
        paths.push_back(path);
    }
    if (sought.empty()) return answers;
    const std::vector<CommandResult> results = walk(sought, timeoutSeconds, procRoot);
    for (size_t i = 0; i < mountPaths.size(); ++i)
        if (soughtOf[i] != SIZE_MAX) answers[i] = results[soughtOf[i]];
    return answers;
}

std::optional<CommandResult> list(const std::string& mountPath, double timeoutSeconds, const std::string& procRoot) {
    return listMany({mountPath}, timeoutSeconds, procRoot).front();
}

std::optional<std::vector<CommandResult>> listHolding(const std::vector<HoldingQuery>& queries,
                                                      double timeoutSeconds, const std::string& procRoot) {
    if (!procIsUsable(procRoot)) return std::nullopt;
    std::vector<Sought> sought;
    sought.reserve(queries.size());
    for (const auto& query : queries) sought.emplace_back(query.things, query.mountPaths, query.lookups);
    if (sought.empty()) return std::vector<CommandResult>();
    return walk(sought, timeoutSeconds, procRoot);
}

bool seesEveryProcess(const std::string& procRoot) {
    // This /proc is of this process's own pid namespace when it knows this
    // process by its number...
    const std::optional<std::string> self = procfs::readLink(procRoot + "/self");
    if (!self || *self != std::to_string(::getpid())) return false;
    // ...and that namespace is the system's first one: the processes of an
    // enclosing namespace are never listed in a nested one's /proc, nor can
    // it ask for its parent. The first one has had the same number since
    // namespaces were given numbers.
    constexpr ino_t initialPidNamespace = 0xEFFFFFFCU;  // PROC_PID_INIT_INO
    struct stat ns;
    return ::stat((procRoot + "/self/ns/pid").c_str(), &ns) == 0 && ns.st_ino == initialPidNamespace;
}

}  // namespace vantrel::ProcOpenFiles

