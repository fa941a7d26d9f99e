#include "platform/linux/ProcessHolders.h"

#include "platform/linux/ProcfsWalk.h"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>

namespace vantrel {
namespace {

using procfs::Look;

// What one link of /proc points at, as far as the search needs it.
struct Target {
    std::uint64_t mountId = 0;
    bool hasMountId = false;
    dev_t device = 0;
    dev_t rawDevice = 0;
    bool blockDevice = false;
};

Look examineTarget(int folder, const char* name, Target& out) {
    struct statx sx;
    const Look look = procfs::examine(folder, name, sx);
    if (look != Look::seen) return look;
    const std::optional<std::uint64_t> mountId = procfs::mountIdOf(sx);
    out.hasMountId = mountId.has_value();
    out.mountId = mountId.value_or(0);
    out.device = procfs::deviceOf(sx);
    out.blockDevice = S_ISBLK(sx.stx_mode);
    out.rawDevice = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    return Look::seen;
}

// By its mount, which also finds a btrfs subvolume's files; or by the file
// system's number, which also finds a file on a copy of the mount that was
// detached from every table (a lazy unmount) and still keeps the disk busy.
bool onHeldFileSystem(const Target& t, const HeldThings& things) {
    if (t.hasMountId && things.mountIds.count(t.mountId)) return true;
    return things.fileSystems.count(t.device) > 0;
}

class HolderScan {
public:
    HolderScan(const HeldThings& things, const procfs::ProcessFolder& process, std::vector<Holding>& found,
               std::string& maps)
        : things_(things), process_(process), pid_(process.pid), found_(found), maps_(maps) {}

    // False when the process could not be looked into.
    bool run() {
        const bool filesSought = !things_.mountIds.empty() || !things_.fileSystems.empty();
        if (filesSought) {
            static constexpr std::pair<const char*, Holding::Kind> links[] = {
                {"cwd", Holding::workingFolder}, {"root", Holding::rootFolder}, {"exe", Holding::program}};
            for (const auto& [name, kind] : links) {
                Target t;
                if (examineTarget(process_.fd, name, t) == Look::seen && onHeldFileSystem(t, things_)) add(kind, t);
            }
        }
        if (!descriptors()) return false;
        if (!things_.fileSystems.empty()) memoryMaps();
        return true;
    }

private:
    void add(Holding::Kind kind, dev_t device, std::uint64_t mountId = 0) {
        for (const auto& h : found_)
            if (h.kind == kind && h.device == device && h.mountId == mountId) return;
        found_.push_back(Holding{pid_, kind, device, mountId});
    }
    void add(Holding::Kind kind, const Target& t) { add(kind, t.device, t.hasMountId ? t.mountId : 0); }

    bool descriptors() {
        bool complete = true;
        const bool listed = procfs::forEachEntry(process_.fd, "fd", [&](int folder, const char* name) {
            Target t;
            Look look = examineTarget(folder, name, t);
            if (look == Look::denied) complete = false;
            if (look != Look::seen) return;
            if (t.blockDevice && things_.blockDevices.count(t.rawDevice))
                add(Holding::openDevice, t.rawDevice);
            else if (onHeldFileSystem(t, things_))
                add(Holding::file, t);
        });
        if (!listed) return errno != EACCES && errno != EPERM;  // ended meanwhile: nothing held
        return complete;
    }

    // A file mapped into memory keeps its file system busy after its
    // descriptor is closed. maps gives each map's file system by the number
    // its mount table shows (a btrfs subvolume's files too), in one read;
    // listing map_files instead would make the kernel build an entry for
    // every map of every process, which dominated the whole search.
    void memoryMaps() {
        if (!procfs::readFile(process_.fd, "maps", maps_)) return;
        bool found = false;
        procfs::forEachMapLine(maps_, [&](const procfs::MapLine& line) {
            if (found || line.inode == 0 || !things_.fileSystems.count(line.device)) return;
            add(Holding::memoryMap, line.device);
            found = true;
        });
    }

    const HeldThings& things_;
    const procfs::ProcessFolder& process_;
    pid_t pid_;
    std::vector<Holding>& found_;
    std::string& maps_;
};

}  // namespace

std::set<pid_t> HolderSearch::processes() const {
    std::set<pid_t> out;
    for (const auto& h : holdings) out.insert(h.pid);
    return out;
}

bool HolderSearch::holdsDevice() const {
    for (const auto& h : holdings)
        if (h.kind == Holding::openDevice) return true;
    return false;
}

HolderSearch findHolders(const HeldThings& things, const std::string& procRoot) {
    HolderSearch search;
    const std::optional<std::vector<pid_t>> pids = procfs::processNumbers(procRoot);
    if (!pids) {
        search.complete = false;
        return search;
    }
    const pid_t self = ::getpid();
    // A large table is looked into by several threads, each process's
    // holdings into its own slot, so that they are told in process order.
    std::vector<std::vector<Holding>> found(pids->size());
    const unsigned threads = procfs::walkThreads(pids->size());
    std::vector<std::string> maps(threads);  // each thread's room, kept from one process to the next
    std::atomic<bool> complete{true};
    procfs::visitProcesses(procRoot, *pids, threads,
                           [&](const procfs::ProcessFolder& process, size_t index, unsigned worker) {
                               if (process.pid == self) return;
                               // A kernel thread holds no files, though a user may not look into it.
                               if (!HolderScan(things, process, found[index], maps[worker]).run() &&
                                   !procfs::isKernelThread(process.fd))
                                   complete = false;
                           });
    for (auto& holdings : found)
        search.holdings.insert(search.holdings.end(), holdings.begin(), holdings.end());
    search.complete = complete;
    return search;
}

std::string programOf(pid_t pid, const std::string& procRoot) {
    return procfs::readLink(procRoot + "/" + std::to_string(pid) + "/exe").value_or(std::string());
}

}  // namespace vantrel
