#include "platform/linux/ProcessHolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef STATX_MNT_ID
#define STATX_MNT_ID 0x00001000U
#endif

namespace vantrel {
namespace {

enum class Look { seen, gone, denied };

// What one link of /proc (a descriptor, the working folder, a map) points
// at. AT_STATX_DONT_SYNC: the kernel answers from what it knows, so a file
// system that does not answer is never asked.
struct Target {
    std::uint64_t mountId = 0;
    bool hasMountId = false;
    dev_t device = 0;
    dev_t rawDevice = 0;
    bool blockDevice = false;
};

Look examine(const std::string& path, Target& out) {
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_DONT_SYNC, STATX_TYPE | STATX_MNT_ID, &sx) != 0) {
        if (errno == EACCES || errno == EPERM) return Look::denied;
        return Look::gone;  // closed, unmapped or ended meanwhile
    }
    out.hasMountId = (sx.stx_mask & STATX_MNT_ID) != 0;
    out.mountId = sx.stx_mnt_id;
    out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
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

class ProcessScan {
public:
    ProcessScan(const HeldThings& things, const std::string& base, pid_t pid, HolderSearch& search)
        : things_(things), base_(base), pid_(pid), search_(search) {}

    // False when the process could not be looked into.
    bool run() {
        static constexpr std::pair<const char*, Holding::Kind> links[] = {
            {"/cwd", Holding::workingFolder}, {"/root", Holding::rootFolder}, {"/exe", Holding::program}};
        for (const auto& [name, kind] : links) {
            Target t;
            if (examine(base_ + name, t) == Look::seen && onHeldFileSystem(t, things_)) add(kind, t);
        }
        if (!descriptors()) return false;
        memoryMaps();
        return true;
    }

private:
    void add(Holding::Kind kind, dev_t device, std::uint64_t mountId = 0) {
        for (const auto& h : found_)
            if (h.kind == kind && h.device == device && h.mountId == mountId) return;
        found_.push_back(Holding{pid_, kind, device, mountId});
        search_.holdings.push_back(found_.back());
    }
    void add(Holding::Kind kind, const Target& t) { add(kind, t.device, t.hasMountId ? t.mountId : 0); }

    bool descriptors() {
        const std::string folder = base_ + "/fd";
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) return errno != EACCES && errno != EPERM;  // ended meanwhile: nothing held
        bool complete = true;
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            Target t;
            Look look = examine(folder + "/" + entry->d_name, t);
            if (look == Look::denied) complete = false;
            if (look != Look::seen) continue;
            if (t.blockDevice && things_.blockDevices.count(t.rawDevice))
                add(Holding::openDevice, t.rawDevice);
            else if (onHeldFileSystem(t, things_))
                add(Holding::file, t);
        }
        ::closedir(dir);
        return complete;
    }

    // A file mapped into memory keeps its file system busy after its
    // descriptor is closed. map_files tells the mount of each map (it needs
    // privileges); maps tells the device of each, which serves otherwise.
    void memoryMaps() {
        const std::string folder = base_ + "/map_files";
        if (DIR* dir = ::opendir(folder.c_str())) {
            bool denied = false;
            while (dirent* entry = ::readdir(dir)) {
                if (entry->d_name[0] == '.') continue;
                Target t;
                Look look = examine(folder + "/" + entry->d_name, t);
                if (look == Look::denied) {
                    denied = true;
                    break;
                }
                if (look == Look::seen && onHeldFileSystem(t, things_)) {
                    add(Holding::memoryMap, t);
                    break;
                }
            }
            ::closedir(dir);
            if (!denied) return;
        }
        mapsByDevice();
    }

    void mapsByDevice() {
        FILE* maps = std::fopen((base_ + "/maps").c_str(), "re");
        if (!maps) return;
        char* line = nullptr;
        size_t capacity = 0;
        while (::getline(&line, &capacity, maps) > 0) {
            // address perms offset major:minor inode path
            unsigned major = 0, minor = 0;
            unsigned long inode = 0;
            if (std::sscanf(line, "%*s %*s %*s %x:%x %lu", &major, &minor, &inode) != 3 || inode == 0) continue;
            const dev_t device = makedev(major, minor);
            if (things_.fileSystems.count(device)) {
                add(Holding::memoryMap, device);
                break;
            }
        }
        std::free(line);
        std::fclose(maps);
    }

    const HeldThings& things_;
    const std::string& base_;
    pid_t pid_;
    HolderSearch& search_;
    std::vector<Holding> found_;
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
    DIR* proc = ::opendir(procRoot.c_str());
    if (!proc) {
        search.complete = false;
        return search;
    }
    const pid_t self = ::getpid();
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end || pid <= 0 || pid == self) continue;
        const std::string base = procRoot + "/" + entry->d_name;
        if (!ProcessScan(things, base, static_cast<pid_t>(pid), search).run()) search.complete = false;
    }
    ::closedir(proc);
    return search;
}

std::string programOf(pid_t pid, const std::string& procRoot) {
    char buffer[4096];
    const std::string link = procRoot + "/" + std::to_string(pid) + "/exe";
    ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace vantrel
