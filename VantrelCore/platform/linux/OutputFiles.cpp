#include "platform/linux/OutputFiles.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace vantrel::files {
namespace {

// What lies under a name, in words, for a refusal.
const char* kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a regular file";
}

// A name beside the target that nobody else has: random, created exclusively.
int createBeside(int folder, const std::string& name, mode_t mode, std::string& temporary) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Short enough for any file-name limit, whatever the target's length.
    const std::string stem = "." + name.substr(0, 200) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[8];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
        temporary = stem;
        for (unsigned char byte : random) temporary += letters[byte % (sizeof letters - 1)];
        const int fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool trusted(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

std::system_error foreign(const fs::path& path, uid_t owner) {
    return failure(EPERM, "refusing to use " + path.string() + ": it belongs to another user (uid " +
                              std::to_string(owner) + ")");
}

}  // namespace

Folder::~Folder() {
    if (fd_ >= 0) ::close(fd_);
}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

namespace {

// Folders that stand for the system itself rather than hold files: a
// snapshot written there would replace a device's name or a kernel switch.
bool systemFolder(int fd, const fs::path& reached) {
    for (const char* root : {"/dev", "/proc", "/sys"}) {
        const std::string text = reached.string(), prefix = root;
        if (text == prefix || text.starts_with(prefix + "/")) return true;
    }
    struct statfs fsInfo {};
    if (::fstatfs(fd, &fsInfo) == 0) {
        switch (static_cast<unsigned long>(fsInfo.f_type)) {
            case 0x9fa0:      // proc
            case 0x62656572:  // sysfs
            case 0x1cd1:      // devpts
                return true;
            default: break;
        }
    }
    // The device folder's own file system, wherever else it is mounted.
    struct stat dev {}, root {}, here {};
    return ::stat("/dev", &dev) == 0 && ::stat("/", &root) == 0 && dev.st_dev != root.st_dev &&
           ::fstat(fd, &here) == 0 && here.st_dev == dev.st_dev;
}

enum class Owners {
    links,    // every link on the way belongs to this user or to root
    folders,  // and every folder too
};

// Walks `path` one name at a time, never letting the kernel follow a link:
// a link is read and its target walked in turn, only when its owner is
// trusted, so nobody else's link can lead the walk anywhere. Missing
// folders are created (0700) when `create` is set; otherwise nothing is
// returned when one is missing or is no folder.
std::optional<Folder> walkTo(const fs::path& path, Owners owners, bool create) {
    // The components still to walk, in reverse, so that a link's target can
    // be put in front of what follows it.
    std::vector<std::string> pending;
    for (const auto& part : path.relative_path()) pending.insert(pending.begin(), part.string());
    fs::path reached = "/";
    if (path.is_relative()) {
        std::error_code ignored;
        reached = fs::current_path(ignored);
    }
    int fd = ::open(path.is_absolute() ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw failure(errno, "cannot open " + reached.string());
    auto fail = [&](std::system_error error) {
        ::close(fd);
        return error;
    };
    int links = 0;
    while (!pending.empty()) {
        const std::string part = pending.back();
        pending.pop_back();
        if (part.empty() || part == ".") continue;
        struct stat st;
        if (::fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) throw fail(failure(errno, "cannot use " + (reached / part).string()));
            if (!create) {
                ::close(fd);
                return std::nullopt;
            }
            if (::mkdirat(fd, part.c_str(), 0700) != 0 && errno != EEXIST)
                throw fail(failure(errno, "cannot create " + (reached / part).string()));
            if (::fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                throw fail(failure(errno, "cannot use " + (reached / part).string()));
        }
        const bool link = S_ISLNK(st.st_mode);
        if ((link || owners == Owners::folders) && !trusted(st.st_uid))
            throw fail(foreign(reached / part, st.st_uid));
        if (link) {
            if (++links > 40) throw fail(failure(ELOOP, "cannot use " + path.string()));
            std::string target(PATH_MAX, '\0');
            const ssize_t n = ::readlinkat(fd, part.c_str(), target.data(), target.size());
            if (n < 0) throw fail(failure(errno, "cannot read the link " + (reached / part).string()));
            target.resize(static_cast<size_t>(n));
            const fs::path to(target);
            // The target's components come next, its first one on top.
            std::vector<std::string> parts;
            for (const auto& piece : to.relative_path()) parts.push_back(piece.string());
            for (auto it = parts.rbegin(); it != parts.rend(); ++it) pending.push_back(*it);
            if (to.is_absolute()) {
                const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (root < 0) throw fail(failure(errno, "cannot open /"));
                ::close(fd);
                fd = root;
                reached = "/";
            }
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            // For a lookup, a file where a folder should be means the same as no folder.
            if (!create) {
                ::close(fd);
                return std::nullopt;
            }
            throw fail(failure(ENOTDIR, "cannot use " + (reached / part).string()));
        }
        const int next = ::openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) throw fail(failure(errno, "cannot open " + (reached / part).string()));
        // The folder opened is the one that was looked at: never another
        // put there in between.
        struct stat opened;
        if (::fstat(next, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino ||
            (owners == Owners::folders && !trusted(opened.st_uid))) {
            ::close(next);
            throw fail(failure(EAGAIN, "cannot use " + (reached / part).string() + ": it changed meanwhile"));
        }
        ::close(fd);
        fd = next;
        reached = part == ".." ? reached.parent_path() : reached / part;
    }
    if (systemFolder(fd, reached))
        throw fail(failure(EPERM, "refusing to write in " + reached.string() + ": it is a folder of the system"));
    // A descriptor that can also be locked and flushed.
    const int folder = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = errno;
    ::close(fd);
    if (folder < 0) throw failure(error, "cannot open " + path.string());
    return Folder(folder, path);
}

}  // namespace

Folder openFolder(const fs::path& path) {
    const fs::path folder = path.empty() ? fs::path(".") : path;
    std::optional<Folder> opened = walkTo(folder, Owners::links, false);
    if (!opened) throw failure(ENOENT, "cannot open the folder " + folder.string());
    return std::move(*opened);
}

std::optional<Folder> openOwnFolder(const fs::path& path, bool create) {
    if (!path.is_absolute()) throw failure(EINVAL, "not an absolute path: " + path.string());
    return walkTo(path, Owners::folders, create);
}

fs::path configHome() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/') return config;
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return fs::path(home) / ".config";
    throw std::runtime_error("cannot find the configuration folder: neither XDG_CONFIG_HOME nor HOME is set");
}

void replace(const Folder& folder, const std::string& name, std::string_view bytes, mode_t mode) {
    const fs::path target = folder.path() / name;
    struct stat st;
    if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) throw failure(EISDIR, "cannot write " + target.string());
        if (S_ISLNK(st.st_mode)) {
            // Replacing a link unmakes what its owner made: only one's own.
            // Root owns the system's links (/dev/stdout), which it may
            // replace only where they are its own doing, never in a
            // system folder (refused when the folder was opened).
            if (st.st_uid != ::geteuid())
                throw std::runtime_error("refusing to write " + target.string() +
                                         ": it is a symbolic link of another user");
        } else if (!S_ISREG(st.st_mode)) {
            throw std::runtime_error("refusing to write " + target.string() + ": it is " + kind(st.st_mode) +
                                     ", not a regular file");
        }
    } else if (errno != ENOENT) {
        throw failure(errno, "cannot write " + target.string());
    }

    std::string temporary;
    const int fd = createBeside(folder.fd(), name, mode, temporary);
    if (fd < 0) throw failure(errno, "cannot write " + target.string());
    auto fail = [&](int error) {
        ::unlinkat(folder.fd(), temporary.c_str(), 0);
        return failure(error, "cannot write " + target.string());
    };
    // Where space runs out late (delayed allocation, network file systems),
    // the flush or the close is what reports it.
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        throw fail(error);
    }
    if (::close(fd) != 0) throw fail(errno);
    if (::renameat(folder.fd(), temporary.c_str(), folder.fd(), name.c_str()) != 0) throw fail(errno);
    // The new name itself lasts through a crash.
    ::fsync(folder.fd());
}

void replace(const fs::path& path, std::string_view bytes, mode_t mode) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") throw failure(EISDIR, "cannot write " + path.string());
    replace(openFolder(path.parent_path()), name, bytes, mode);
}

std::system_error failure(int error, const std::string& what) {
    return std::system_error(error, std::generic_category(), what);
}

}  // namespace vantrel::files
