// Feeds arbitrary bytes to the single-instance channel's server, sent over
// a real connection in pieces (their sizes taken from the first byte).
// While the bytes sent are the start of the message the reading waits for
// more; anything else is refused at once; once the connection ends, the
// bytes are the message exactly or they are refused.
#include "FuzzCheck.h"
#include "platform/linux/InstanceChannel.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

using vantrel::instance::Server;

// A channel of its own in a new folder (made 0700, as the channel's own
// folder is), taken away when the fuzzer ends.
struct Channel {
    std::filesystem::path folder;
    std::unique_ptr<Server> server;

    Channel() {
        char name[] = "/tmp/vantrel-fuzz-XXXXXX";
        if (!::mkdtemp(name)) std::abort();
        folder = name;
        server = Server::claim(folder);
        if (!server) std::abort();
    }
    ~Channel() {
        server.reset();
        std::filesystem::remove_all(folder);
    }
};

int connectTo(const std::filesystem::path& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) std::abort();
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using vantrel::instance::openMessage;
    if (size == 0) return 0;
    static Channel channel;
    Server& s = *channel.server;
    const size_t piece = 1 + data[0] % 32;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    const int client = connectTo(vantrel::instance::socketPath(channel.folder));
    const std::vector<int> accepted = s.accept();
    FUZZ_CHECK(accepted.size() == 1);
    const int connection = accepted.front();
    Server::Reading reading = Server::Reading::incomplete;
    size_t sent = 0;
    while (sent < bytes.size() && reading == Server::Reading::incomplete) {
        const std::string_view next = bytes.substr(sent, piece);
        if (::send(client, next.data(), next.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(next.size())) std::abort();
        sent += next.size();
        reading = s.read(connection);
        const bool start = openMessage.starts_with(bytes.substr(0, sent));
        FUZZ_CHECK(reading == (start ? Server::Reading::incomplete : Server::Reading::refused));
    }
    if (reading == Server::Reading::incomplete) {
        ::shutdown(client, SHUT_WR);
        reading = s.read(connection);
        FUZZ_CHECK(reading == (bytes == openMessage ? Server::Reading::message : Server::Reading::refused));
    }
    s.close(connection);
    ::close(client);
    FUZZ_CHECK(s.openConnections() == 0);
    return 0;
}
