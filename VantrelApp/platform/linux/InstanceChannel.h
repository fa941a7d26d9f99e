#pragma once
// One running copy of the application per user: a later launch hands its
// "open the panel" to the copy that runs, through a Unix socket in a folder
// only this user can enter. Plain POSIX: the program uses the client side
// before anything of the window system is loaded.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::instance {

// The one message there is.
inline constexpr std::string_view openMessage = "local.vantrel.utility.open\n";

// `$XDG_RUNTIME_DIR/vantrel`, or `/tmp/vantrel-UID` without a runtime folder;
// created (0700) when missing. Nothing when the folder cannot be made, or is
// not a folder of ours closed to everyone else; then `problem`, when given,
// says which and why (another user took it, say).
std::optional<std::filesystem::path> channelFolder(std::string* problem = nullptr);

// The channel's socket and lock in a folder.
std::filesystem::path socketPath(const std::filesystem::path& folder);
std::filesystem::path lockPath(const std::filesystem::path& folder);

// Hands the message to the copy that serves the channel and closes the
// connection; true once it was written whole. False when no copy listens or the folder is not safe.
bool signalRunningCopy();
bool signalRunningCopy(const std::filesystem::path& folder);

// The serving side, owned by the one copy that holds the channel's lock.
// Every call returns at once: connections are non-blocking and read in
// bounded pieces, so a client that sends nothing cannot stall the caller.
class Server {
public:
    // Takes the lock, replaces a socket a copy left when it ended, and
    // listens. Nothing when another copy holds the lock or the folder is not
    // safe.
    static std::unique_ptr<Server> claim(const std::filesystem::path& folder);
    // The same; `lockHeld` tells whether it failed because another copy holds the lock.
    static std::unique_ptr<Server> claim(const std::filesystem::path& folder, bool& lockHeld);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Watch it for reading; then call `accept`.
    int listeningSocket() const { return listening_; }

    // Takes every waiting connection. Only those of a process of this user
    // are kept, and only a few at a time; the others are closed at once.
    // Returns the kept ones, to be watched for reading and passed to `read`.
    std::vector<int> accept();
    // Whether the last `accept` left a connection waiting for want of a
    // descriptor; watching the socket again at once would only spin.
    bool starved() const { return starved_; }

    enum class Reading { incomplete, message, refused };
    // Reads what a connection sent so far: the whole message followed by the
    // end of the connection, not yet all of it, or anything else (other
    // bytes, more bytes, the end before the message, an error). After
    // `message` or `refused` the caller stops watching it and calls `close`.
    Reading read(int connection);
    void close(int connection);

    size_t openConnections() const { return connections_.size(); }

    static constexpr size_t maxConnections = 8;

private:
    Server(int lock, int listening, std::filesystem::path socket);

    struct Connection {
        int fd;
        std::string received;
    };
    int lock_;
    int listening_;
    std::filesystem::path socket_;
    std::vector<Connection> connections_;
    bool starved_ = false;
};

// What a copy that is about to serve does when the lock is taken.
struct Retry {
    int attempts = 40;
    // Between attempts; 50 ms in the program, so that a copy starting at the
    // same moment has about two seconds to begin listening.
    std::function<void()> pause;
};

struct Claim {
    std::unique_ptr<Server> server;  // this copy serves
    bool signalled = false;          // another copy took the message: this one ends
};

// Serves the channel, or, while another copy holds the lock (it runs, or is
// starting and not yet listening), hands it the message, trying again until
// the attempts run out. With neither (a copy that never came to listen, a
// channel that cannot be set up here) the result is empty and the caller
// goes on alone; only a lock that another copy holds is waited for.
Claim claimOrSignal(const std::filesystem::path& folder, Retry retry = {});

}  // namespace vantrel::instance
