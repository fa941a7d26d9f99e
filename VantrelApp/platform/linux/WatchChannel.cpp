/*
 * Both ends of the ejection news channel, over Unix datagram sockets. WatchListener binds a socket
 * named by the prefix and its process number, and drains it without blocking. announce sends one
 * line to every prefixed socket in a folder. WatchAnnouncer turns each ejection event into a
 * WatchEvents line and announces it. No line over the size cap is sent, and receive drops any
 * datagram longer than the cap, so every line it returns is complete.
 */
#include "platform/linux/WatchChannel.h"

#include "platform/linux/InstanceChannel.h"
#include "watch/WatchEvents.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vantrel {
namespace fs = std::filesystem;
namespace {

// Larger datagrams are never sent: a refusal that names thousands of files
// goes without its list.
constexpr size_t largestDatagram = 60 * 1024;

std::optional<sockaddr_un> addressOf(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit together with its terminating null. A path as long as sun_path or longer
    // yields no address, and the caller gives up.
    if (path.native().size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    return address;
}

}  // namespace

std::unique_ptr<WatchListener> WatchListener::open(const fs::path& folder) {
    // For process 4242 the socket is named watch-4242 in the folder.
    const fs::path path = folder / (std::string(prefix) + std::to_string(::getpid()));
    const auto address = addressOf(path);
    if (!address) return nullptr;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    // A socket left by an earlier process of this number is gone for good.
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<WatchListener>(new WatchListener(fd, path));
}

WatchListener::~WatchListener() {
    ::unlink(path_.c_str());
    ::close(fd_);
}

std::vector<std::string> WatchListener::receive() {
    std::vector<std::string> out;
    // The buffer is one byte over the cap. With MSG_TRUNC, recv returns the datagram's full
    // length, so a length above the cap shows it was cut, and it is skipped.
    std::string buffer(largestDatagram + 1, '\0');
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_TRUNC);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;  // EAGAIN: all taken
        }
        if (static_cast<size_t>(n) > largestDatagram) continue;  // cut short: dropped
        out.emplace_back(buffer.data(), static_cast<size_t>(n));
    }
    return out;
}

int announce(const fs::path& folder, std::string_view line) {
    // A line that no listener could take whole is not sent at all, and zero is returned.
    if (line.size() > largestDatagram) return 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int told = 0;
    // If the socket could not be made, the loop never runs and zero are told.
    while (fd >= 0) {
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        const std::string_view name(entry->d_name);
        if (!name.starts_with(WatchListener::prefix)) continue;
        const fs::path path = folder / entry->d_name;
        const auto address = addressOf(path);
        if (!address) continue;
        ssize_t sent;
        do {
            sent = ::sendto(fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
        } while (sent < 0 && errno == EINTR);
        if (sent >= 0) {
            ++told;
        } else if (errno == ECONNREFUSED) {
            // Only a socket: whatever else may bear the name is left alone.
            struct stat st;
            if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
        }
        // EAGAIN: that stream's queue is full; it loses this news.
    }
    if (fd >= 0) ::close(fd);
    ::closedir(dir);
    return told;
}

WatchAnnouncer::WatchAnnouncer(std::optional<fs::path> folder) : folder(std::move(folder)) {}

void WatchAnnouncer::send(const std::string& line) const {
    // Looked up at each ejection: a stream started after this program is told too.
    const auto where = folder ? folder : instance::channelFolder();
    if (where) announce(*where, line);
}

void WatchAnnouncer::started(const Drive& drive) const { send(WatchEvents::ejectionStarted(drive)); }

void WatchAnnouncer::progressing(const Drive& drive, const EjectionProgress& progress) const {
    send(WatchEvents::ejectionProgressing(drive, progress));
}

void WatchAnnouncer::ended(const Drive& drive, const EjectionResult& result) const {
    if (std::holds_alternative<Ejected>(result)) {
        send(WatchEvents::ejectionDone(drive));
        return;
    }
    const Diagnosis& diagnosis = std::get<Blocked>(result).diagnosis;
    std::string line = WatchEvents::ejectionRefused(drive, diagnosis);
    // A refusal listing too many files is rebuilt from a copy of the diagnosis with its file list
    // emptied, so the news still goes out. Should even that exceed the cap, announce drops it.
    if (line.size() > largestDatagram) {
        Diagnosis named = diagnosis;
        named.files.clear();
        line = WatchEvents::ejectionRefused(drive, named);
    }
    send(line);
}

void WatchAnnouncer::failed(const Drive& drive, const std::string& message) const {
    send(WatchEvents::ejectionFailed(drive, message));
}

}  // namespace vantrel
