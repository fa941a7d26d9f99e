#pragma once
// Every file the program writes (a snapshot, the autostart entry, the
// preferences) goes through here. A run as root with another user's path or
// HOME must never write through that user's links, and a crash or a full disk
// must never leave half a file: the bytes go to a new file in the target's
// folder, which is then renamed over the target. A rename replaces a symbolic
// link itself, never what it points to.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <string_view>

namespace vantrel::files {

// An open folder, closed when it goes.
class Folder {
public:
    Folder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    Folder(Folder&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    ~Folder();
    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

private:
    int fd_;
    std::filesystem::path path_;
};

// The folder `path` (relative to the working folder, or absolute), for a
// file the caller names there. Symbolic links on the way are followed only
// when they belong to this user or to root, whatever the kernel's own link
// protection says, so that a link another user left in a shared folder
// never leads the file elsewhere. A folder of the system (/dev, /proc, /sys)
// is refused. Throws std::system_error when it cannot be opened or is refused.
Folder openFolder(const std::filesystem::path& path);

// The folder `path` of this user's own configuration: every folder and
// symbolic link on the way from / must belong to this user or to root, so
// that nobody else can redirect what is written there. Missing folders are
// created (0700) when `create` is set; otherwise nothing is returned when one
// is missing or is no folder. Throws std::system_error naming the folder that belongs to
// someone else, or that is no folder.
std::optional<Folder> openOwnFolder(const std::filesystem::path& path, bool create);

// An error with the system's reason (`error`, an errno value) after `what`.
std::system_error failure(int error, const std::string& what);

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else $HOME/.config. Throws std::runtime_error when neither is set:
// writing under / (an empty HOME) would be writing somewhere nobody meant.
std::filesystem::path configHome();

// Writes `bytes` as the file `name` in `folder`: to a new file there
// (created exclusively, mode `mode` less the umask), flushed, then renamed
// over `name`. A target that exists and is not a regular file (a folder, a
// device, a FIFO, a socket) is refused, and so is a symbolic link of another
// user: replacing it would undo what its owner made. Throws
// std::system_error (or std::runtime_error for a refusal) with the target's
// path; nothing is left behind on failure.
void replace(const Folder& folder, const std::string& name, std::string_view bytes, mode_t mode);

// The same for a path, in the folder it names (opened as openFolder does).
void replace(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

}  // namespace vantrel::files
