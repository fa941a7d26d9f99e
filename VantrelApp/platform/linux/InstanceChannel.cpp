#include "platform/linux/InstanceChannel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace vantrel::instance {
namespace {

constexpr int backlog = 4;

// A folder that is ours and that nobody else may enter or change.
bool safeFolder(const fs::path& folder) {
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::optional<sockaddr_un> socketAddress(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void pauseBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

}  // namespace

std::optional<fs::path> channelFolder(std::string* problem) {
    fs::path folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/')
        folder = fs::path(runtime) / "vantrel";
    else
        folder = "/tmp/vantrel-" + std::to_string(::geteuid());
    auto refuse = [&](const std::string& why) -> std::optional<fs::path> {
        if (problem) *problem = "the single-instance folder " + folder.string() + " " + why;
        return std::nullopt;
    };
    // An existing folder is taken only as it is; never loosened or taken over.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return refuse(std::string("cannot be created: ") + std::strerror(errno));
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0) return refuse(std::string("cannot be read: ") + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return refuse("is not a folder");
    if (st.st_uid != ::geteuid()) return refuse("belongs to another user (uid " + std::to_string(st.st_uid) + ")");
    if ((st.st_mode & 077) != 0) return refuse("is open to other users");
    return folder;
}

fs::path socketPath(const fs::path& folder) { return folder / "instance"; }
fs::path lockPath(const fs::path& folder) { return folder / "instance.lock"; }

bool signalRunningCopy() {
    const auto folder = channelFolder();
    return folder && signalRunningCopy(*folder);
}

bool signalRunningCopy(const fs::path& folder) {
    if (!safeFolder(folder)) return false;
    const auto address = socketAddress(socketPath(folder));
    if (!address) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A copy that stopped taking connections lets its queue fill, and a
    // connection to a full queue waits: not longer than this.
    const timeval limit{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int connected;
    do {
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    } while (connected != 0 && errno == EINTR);
    const bool sent = connected == 0 && writeAll(fd, openMessage);
    ::close(fd);
    return sent;
}

std::unique_ptr<Server> Server::claim(const fs::path& folder) {
    bool lockHeld = false;
    return claim(folder, lockHeld);
}

std::unique_ptr<Server> Server::claim(const fs::path& folder, bool& lockHeld) {
    lockHeld = false;
    if (!safeFolder(folder)) return nullptr;
    const fs::path socket = socketPath(folder);
    const auto address = socketAddress(socket);
    if (!address) return nullptr;

    const int lock = ::open(lockPath(folder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) return nullptr;
    // Held for as long as this copy serves; the kernel lets go of it when
    // the process ends, however it ends.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        lockHeld = errno == EWOULDBLOCK;
        ::close(lock);
        return nullptr;
    }
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listening < 0) {
        ::close(lock);
        return nullptr;
    }
    // With the lock ours, a socket there is one a copy left behind when it ended.
    ::unlink(socket.c_str());
    if (::bind(listening, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::chmod(socket.c_str(), 0600) != 0 || ::listen(listening, backlog) != 0) {
        ::close(listening);
        ::unlink(socket.c_str());
        ::close(lock);
        return nullptr;
    }
    return std::unique_ptr<Server>(new Server(lock, listening, socket));
}

Server::Server(int lock, int listening, fs::path socket)
    : lock_(lock), listening_(listening), socket_(std::move(socket)) {}

Server::~Server() {
    for (const auto& connection : connections_) ::close(connection.fd);
    ::close(listening_);
    // Removed while the lock is still held, so that it is never the socket
    // of a copy that took over.
    ::unlink(socket_.c_str());
    ::close(lock_);
}

std::vector<int> Server::accept() {
    std::vector<int> kept;
    for (;;) {
        const int fd = ::accept4(listening_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Nothing more waiting, or no descriptor to take it with: then
            // the connection stays queued and the caller should wait a little.
            starved_ = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
            break;
        }
        starved_ = false;
        ucred peer{};
        socklen_t size = sizeof peer;
        const bool ours = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
                          peer.uid == ::geteuid();
        if (!ours || connections_.size() >= maxConnections) {
            ::close(fd);
            continue;
        }
        connections_.push_back({fd, {}});
        kept.push_back(fd);
    }
    return kept;
}

Server::Reading Server::read(int connection) {
    auto it =
        std::find_if(connections_.begin(), connections_.end(), [&](const Connection& c) { return c.fd == connection; });
    if (it == connections_.end()) return Reading::refused;
    // The message, then the end of the connection; at most one byte more is
    // ever read, and that byte already makes it something else.
    char buffer[openMessage.size() + 1];
    for (;;) {
        const size_t wanted = openMessage.size() + 1 - it->received.size();
        const ssize_t n = ::recv(connection, buffer, wanted, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Reading::incomplete;
        if (n < 0) return Reading::refused;
        if (n == 0) return it->received == openMessage ? Reading::message : Reading::refused;
        it->received.append(buffer, static_cast<size_t>(n));
        if (it->received.size() > openMessage.size() || !openMessage.starts_with(it->received)) return Reading::refused;
    }
}

void Server::close(int connection) {
    auto it =
        std::find_if(connections_.begin(), connections_.end(), [&](const Connection& c) { return c.fd == connection; });
    if (it == connections_.end()) return;
    ::close(it->fd);
    connections_.erase(it);
}

Claim claimOrSignal(const fs::path& folder, Retry retry) {
    if (!retry.pause) retry.pause = pauseBriefly;
    for (int attempt = 0; attempt < retry.attempts; ++attempt) {
        if (attempt > 0) retry.pause();
        bool lockHeld = false;
        if (auto server = Server::claim(folder, lockHeld)) return {std::move(server), false};
        if (signalRunningCopy(folder)) return {nullptr, true};
        if (!lockHeld) break;  // nobody is starting: waiting would change nothing
    }
    return {};
}

}  // namespace vantrel::instance
