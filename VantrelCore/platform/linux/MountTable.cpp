#include "platform/linux/MountTable.h"

#include <dirent.h>
#include <libmount/libmount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace vantrel {
namespace {

// The mount namespace a process lives in ("mnt:[4026531841]"); empty when
// it cannot be told (another user's process, or it ended).
std::string namespaceOf(const std::string& pid) {
    char buffer[64];
    const std::string link = "/proc/" + pid + "/ns/mnt";
    ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

bool isNumber(const char* name) {
    if (!*name) return false;
    for (const char* c = name; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

// The number after `tag` in mountinfo's optional fields ("shared:3 master:1").
int groupIn(const char* fields, const char* tag) {
    if (!fields) return 0;
    const size_t length = std::strlen(tag);
    for (const char* at = std::strstr(fields, tag); at; at = std::strstr(at + 1, tag))
        if (at == fields || at[-1] == ' ') return std::atoi(at + length);
    return 0;
}

}  // namespace

bool MountEntry::followsUnmountOf(const MountEntry& other) const {
    if (other.sharedGroup == 0) return false;
    return sharedGroup == other.sharedGroup || masterGroup == other.sharedGroup;
}

bool DeviceSet::holds(const MountEntry& mount) const {
    if (numbers.count(mount.device)) return true;
    // Only device nodes are looked at: a source such as "tmpfs" or
    // "server:/share" is no path, and must not be looked up as one.
    if (mount.source.rfind("/dev/", 0) != 0) return false;
    struct stat st;
    return ::stat(mount.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && numbers.count(st.st_rdev);
}

MountTable MountTable::read(const std::string& mountinfoPath) {
    MountTable out;
    libmnt_table* table = mnt_new_table();
    if (!table) return out;
    if (mnt_table_parse_file(table, mountinfoPath.c_str()) == 0) {
        libmnt_iter* it = mnt_new_iter(MNT_ITER_FORWARD);
        libmnt_fs* fs = nullptr;
        while (mnt_table_next_fs(table, it, &fs) == 0) {
            MountEntry e;
            e.id = mnt_fs_get_id(fs);
            e.parentId = mnt_fs_get_parent_id(fs);
            e.device = mnt_fs_get_devno(fs);
            if (const char* source = mnt_fs_get_source(fs)) e.source = source;
            if (const char* target = mnt_fs_get_target(fs)) e.target = target;
            if (const char* type = mnt_fs_get_fstype(fs)) e.type = type;
            const char* fields = mnt_fs_get_optional_fields(fs);
            e.sharedGroup = groupIn(fields, "shared:");
            e.masterGroup = groupIn(fields, "master:");
            out.entries_.push_back(std::move(e));
        }
        mnt_free_iter(it);
    }
    mnt_unref_table(table);
    return out;
}

const MountEntry* MountTable::topAt(const std::string& target) const {
    const MountEntry* top = nullptr;
    // A mount on top of another at the same path has the covered one as its
    // parent; the table lists them in the order they were mounted.
    for (const auto& e : entries_) {
        if (e.target != target) continue;
        if (!top || e.parentId == top->id) top = &e;
    }
    return top;
}

const MountEntry* MountTable::byId(int id) const {
    for (const auto& e : entries_)
        if (e.id == id) return &e;
    return nullptr;
}

std::vector<const MountEntry*> MountTable::childrenOf(int id) const {
    std::vector<const MountEntry*> out;
    for (const auto& e : entries_)
        if (e.parentId == id && e.id != id) out.push_back(&e);
    return out;
}

std::vector<ForeignNamespace> otherMountNamespaces() {
    std::vector<ForeignNamespace> out;
    const std::string own = namespaceOf("self");
    if (own.empty()) return out;
    std::set<std::string> seen{own};
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (dirent* entry = ::readdir(proc)) {
        if (!isNumber(entry->d_name)) continue;
        const std::string ns = namespaceOf(entry->d_name);
        if (ns.empty() || !seen.insert(ns).second) continue;
        ForeignNamespace foreign;
        foreign.pid = static_cast<pid_t>(std::atoi(entry->d_name));
        foreign.table = MountTable::read("/proc/" + std::string(entry->d_name) + "/mountinfo");
        // A process that ended meanwhile leaves an empty table: nothing to see there.
        if (!foreign.table.entries().empty()) out.push_back(std::move(foreign));
    }
    ::closedir(proc);
    return out;
}

}  // namespace vantrel
