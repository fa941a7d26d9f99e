// The single-instance channel: who serves it, what a later launch may send,
// and what the serving copy accepts.
#include "platform/linux/InstanceListener.h"
#include "platform/linux/InstanceChannel.h"
#include "Skips.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using instance::Server;
using shell::InstanceListener;

// Runs the event loop until `done` holds or about two seconds passed.
template <typename Predicate>
bool settle(Predicate done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Connects to the channel's socket, or to another path to the same socket.
int connectTo(const fs::path& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the other end closed the connection (with or without reading all).
bool closedByPeer(int fd) {
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

class InstanceChannel : public ::testing::Test {
protected:
    void SetUp() override {
        static int counter = 0;
        root = fs::temp_directory_path() /
               ("vantrel-instance-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        fs::remove_all(root);
        fs::create_directories(root);
        channel = root / "vantrel";
        ::mkdir(channel.c_str(), 0700);
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) savedRuntime = runtime;
    }
    void TearDown() override {
        if (savedRuntime)
            ::setenv("XDG_RUNTIME_DIR", savedRuntime->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(root);
    }

    fs::path root;
    fs::path channel;
    std::optional<std::string> savedRuntime;
};

// The folder is made private, and one that others could enter or change is
// never used (nor loosened or taken over).
TEST_F(InstanceChannel, FolderIsPrivateOrRefused) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        bool usable;
        mode_t modeAfter;  // of what is there afterwards, 0: not checked
    };
    const Case cases[] = {
        {"missing: created", [](const fs::path&) {}, true, 0700},
        {"ours and private", [](const fs::path& f) { ::mkdir(f.c_str(), 0700); }, true, 0700},
        {"readable by the group",
         [](const fs::path& f) {
             ::mkdir(f.c_str(), 0750);
             ::chmod(f.c_str(), 0750);
         },
         false, 0750},
        {"writable by all",
         [](const fs::path& f) {
             ::mkdir(f.c_str(), 0777);
             ::chmod(f.c_str(), 0777);
         },
         false, 0777},
        {"a link to a private folder",
         [](const fs::path& f) {
             ::mkdir((f.string() + "-real").c_str(), 0700);
             fs::create_directory_symlink(f.string() + "-real", f);
         },
         false, 0},
        {"a file", [](const fs::path& f) { std::ofstream(f) << "x"; }, false, 0},
    };
    for (const auto& c : cases) {
        const fs::path runtime = root / ("runtime-" + std::to_string(&c - cases));
        fs::create_directories(runtime);
        const fs::path folder = runtime / "vantrel";
        c.prepare(folder);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        const auto found = instance::channelFolder();
        EXPECT_EQ(found.has_value(), c.usable) << c.name;
        if (found) {
            EXPECT_EQ(*found, folder) << c.name;
        }
        struct stat st;
        if (c.modeAfter && ::lstat(folder.c_str(), &st) == 0) {
            EXPECT_EQ(st.st_mode & 07777, c.modeAfter) << c.name;
        }
        if (c.usable) continue;
        // Serving and signalling check the folder for themselves, too.
        EXPECT_FALSE(Server::claim(folder)) << c.name;
        EXPECT_FALSE(instance::signalRunningCopy(folder)) << c.name;
    }
    if (::geteuid() == 0) {
        const fs::path runtime = root / "runtime-foreign";
        fs::create_directories(runtime / "vantrel");
        ::chmod((runtime / "vantrel").c_str(), 0700);
        ASSERT_EQ(::chown((runtime / "vantrel").c_str(), 65534, 65534), 0);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        EXPECT_FALSE(instance::channelFolder()) << "a folder of another user";
    }
    // Without a runtime folder (or with a relative one): one in /tmp named by the user.
    const std::string fallback = "/tmp/vantrel-" + std::to_string(::geteuid());
    for (const char* runtime : {"", "relative/run"}) {
        ::setenv("XDG_RUNTIME_DIR", runtime, 1);
        const auto found = instance::channelFolder();
        ASSERT_TRUE(found) << runtime;
        EXPECT_EQ(*found, fs::path(fallback)) << runtime;
    }
}

// Whatever the order the copies start in, one serves; a later launch reaches
// it, and once it is gone another copy can take over.
TEST_F(InstanceChannel, OneCopyServes) {
    int firstOpened = 0, secondOpened = 0;
    auto first = std::make_unique<InstanceListener>(Server::claim(channel), [&] { ++firstOpened; });
    InstanceListener second(Server::claim(channel), [&] { ++secondOpened; });
    EXPECT_TRUE(first->owns());
    EXPECT_FALSE(second.owns());

    EXPECT_TRUE(instance::signalRunningCopy(channel));
    EXPECT_TRUE(instance::signalRunningCopy(channel));
    EXPECT_TRUE(settle([&] { return firstOpened == 2; }));
    EXPECT_EQ(secondOpened, 0);

    first.reset();
    EXPECT_FALSE(fs::exists(instance::socketPath(channel))) << "an owner that ends removes its socket";
    EXPECT_FALSE(instance::signalRunningCopy(channel));
    InstanceListener third(Server::claim(channel), [&] { ++secondOpened; });
    EXPECT_TRUE(third.owns());
    EXPECT_TRUE(instance::signalRunningCopy(channel));
    EXPECT_TRUE(settle([&] { return secondOpened == 1; }));
}

// A copy that ended without cleaning up leaves its socket; the lock went with
// it, so the next copy replaces the socket and serves.
TEST_F(InstanceChannel, SocketOfACopyThatEndedIsReplaced) {
    const pid_t child = ::fork();
    if (child == 0) {
        auto server = Server::claim(channel);
        ::_exit(server ? 0 : 1);  // no destructor: as a crash leaves it
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    struct stat st;
    ASSERT_EQ(::lstat(instance::socketPath(channel).c_str(), &st), 0);
    ASSERT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_FALSE(instance::signalRunningCopy(channel)) << "nobody listens there";

    int opened = 0;
    InstanceListener listener(Server::claim(channel), [&] { ++opened; });
    ASSERT_TRUE(listener.owns());
    ASSERT_EQ(::lstat(instance::socketPath(channel).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(instance::signalRunningCopy(channel));
    EXPECT_TRUE(settle([&] { return opened == 1; }));
}

// Only the exact message, followed by the end of the connection, opens the
// panel; every connection is closed when it is settled.
TEST_F(InstanceChannel, OnlyTheMessageOpensThePanel) {
    const std::string message(instance::openMessage);
    struct Case {
        const char* name;
        std::vector<std::string> writes;  // one send each, the event loop running between them
        int opened;
    };
    const Case cases[] = {
        {"the message", {message}, 1},
        {"the message in pieces", {"local.vantrel", ".utility.op", "en\n"}, 1},
        {"nothing", {}, 0},
        {"without its line feed", {message.substr(0, message.size() - 1)}, 0},
        {"another name", {"local.vantrel.utility.quit\n"}, 0},
        {"another case", {"LOCAL.VANTREL.UTILITY.OPEN\n"}, 0},
        {"more after it", {message + "x"}, 0},
        {"twice", {message, message}, 0},
        {"binary garbage", {std::string("\0\xff\n\x01", 4)}, 0},
        {"a long line", {std::string(100000, 'a')}, 0},
    };
    for (const auto& c : cases) {
        int opened = 0;
        InstanceListener listener(Server::claim(channel), [&] { ++opened; });
        ASSERT_TRUE(listener.owns()) << c.name;
        const int fd = connectTo(instance::socketPath(channel));
        ASSERT_GE(fd, 0) << c.name;
        for (const auto& piece : c.writes) {
            ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            QCoreApplication::processEvents();
        }
        ::shutdown(fd, SHUT_WR);
        EXPECT_TRUE(settle([&] { return closedByPeer(fd); })) << c.name;
        EXPECT_EQ(listener.openConnections(), 0u) << c.name;
        EXPECT_EQ(opened, c.opened) << c.name;
        ::close(fd);
    }
}

// A client that connects and sends nothing is let go after the idle limit,
// and never holds up a launch that comes after it.
TEST_F(InstanceChannel, SilentClientsNeitherBlockNorStay) {
    int opened = 0;
    InstanceListener listener(
        Server::claim(channel), [&] { ++opened; }, nullptr, std::chrono::milliseconds(30));
    const int silent = connectTo(instance::socketPath(channel));
    ASSERT_GE(silent, 0);
    ASSERT_TRUE(settle([&] { return listener.openConnections() == 1; }));
    EXPECT_TRUE(instance::signalRunningCopy(channel));
    EXPECT_TRUE(settle([&] { return opened == 1; }));
    EXPECT_TRUE(settle([&] { return closedByPeer(silent); }));
    EXPECT_EQ(listener.openConnections(), 0u);
    ::close(silent);
}

// No more than a few connections are held at a time; the rest are closed at once.
TEST_F(InstanceChannel, HeldConnectionsAreBounded) {
    auto server = Server::claim(channel);
    ASSERT_TRUE(server);
    // Taken one by one: a full queue would make the next connection wait.
    std::vector<int> clients;
    size_t kept = 0;
    for (size_t i = 0; i < Server::maxConnections + 2; ++i) {
        clients.push_back(connectTo(instance::socketPath(channel)));
        ASSERT_GE(clients.back(), 0);
        kept += server->accept().size();
    }
    EXPECT_EQ(kept, Server::maxConnections);
    EXPECT_EQ(server->openConnections(), Server::maxConnections);
    EXPECT_TRUE(closedByPeer(clients.back())) << "the one over the bound is closed";
    EXPECT_FALSE(closedByPeer(clients.front())) << "a held one stays open";
    for (int fd : clients) ::close(fd);
}

// Defence behind the private folder: a process of another user that reaches
// the socket anyway (here through a link the test opens for it) is refused.
TEST_F(InstanceChannel, OnlyThisUsersProcessesAreHeard) {
    if (::geteuid() != 0) VANTREL_SKIP() << "connecting as another user needs root";
    auto server = Server::claim(channel);
    ASSERT_TRUE(server);
    const fs::path open = root / "open";
    fs::create_directories(open);
    ::chmod(root.c_str(), 0755);
    ::chmod(open.c_str(), 0777);
    ASSERT_EQ(::link(instance::socketPath(channel).c_str(), (open / "instance").c_str()), 0);
    ::chmod((open / "instance").c_str(), 0666);

    struct Case {
        const char* name;
        uid_t uid;
        bool heard;
    };
    for (const Case& c : {Case{"this user", ::geteuid(), true}, Case{"nobody", 65534, false}}) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (c.uid != ::geteuid() && (::setgid(65534) != 0 || ::setuid(c.uid) != 0)) ::_exit(2);
            const int fd = connectTo(open / "instance");
            if (fd < 0) ::_exit(3);
            const bool sent = ::send(fd, instance::openMessage.data(), instance::openMessage.size(), MSG_NOSIGNAL) ==
                              static_cast<ssize_t>(instance::openMessage.size());
            ::_exit(sent ? 0 : 4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << " could not send";
        int heard = 0;
        for (int fd : server->accept()) {
            if (server->read(fd) == Server::Reading::message) ++heard;
            server->close(fd);
        }
        EXPECT_EQ(heard, c.heard ? 1 : 0) << c.name;
    }
}

// A launch that finds the lock taken hands its message to the copy that
// holds it, waiting while that copy is still starting; it serves itself when
// that copy ended, and goes on alone when it never came to listen.
TEST_F(InstanceChannel, ClaimOrSignal) {
    // Nobody there: this copy serves.
    {
        auto claim = instance::claimOrSignal(channel, {3, [] {}});
        EXPECT_TRUE(claim.server);
        EXPECT_FALSE(claim.signalled);
        // A copy that serves takes the launch at once.
        int pauses = 0;
        auto later = instance::claimOrSignal(channel, {3, [&] { ++pauses; }});
        EXPECT_FALSE(later.server);
        EXPECT_TRUE(later.signalled);
        EXPECT_EQ(pauses, 0);
        ASSERT_EQ(claim.server->accept().size(), 1u);
    }
    // Another copy holds the lock and is not listening yet.
    auto holdLock = [&] {
        const int fd = ::open(instance::lockPath(channel).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        return fd;
    };
    {
        int starting = holdLock();
        std::unique_ptr<Server> started;
        int pauses = 0;
        auto claim = instance::claimOrSignal(channel, {10, [&] {
                                                           // It begins to listen during the second pause.
                                                           if (++pauses == 2) {
                                                               ::close(starting);
                                                               started = Server::claim(channel);
                                                           }
                                                       }});
        EXPECT_TRUE(claim.signalled);
        EXPECT_FALSE(claim.server);
        EXPECT_EQ(pauses, 2);
        ASSERT_TRUE(started);
        const auto connections = started->accept();
        ASSERT_EQ(connections.size(), 1u);
        EXPECT_EQ(started->read(connections[0]), Server::Reading::message);
    }
    {
        int starting = holdLock();
        int pauses = 0;
        // It ends during the first pause, without ever listening.
        auto claim = instance::claimOrSignal(channel, {10, [&] {
                                                           if (++pauses == 1) ::close(starting);
                                                       }});
        EXPECT_TRUE(claim.server);
        EXPECT_EQ(pauses, 1);
    }
    {
        int starting = holdLock();
        int pauses = 0;
        auto claim = instance::claimOrSignal(channel, {4, [&] { ++pauses; }});
        EXPECT_FALSE(claim.server);
        EXPECT_FALSE(claim.signalled);
        EXPECT_EQ(pauses, 3);
        ::close(starting);
    }
    // A channel that cannot be set up here is not waited for.
    const fs::path deep = root / std::string(120, 'd');
    ::mkdir(deep.c_str(), 0700);
    for (const fs::path& folder : {deep, root / "missing"}) {
        int pauses = 0;
        auto claim = instance::claimOrSignal(folder, {10, [&] { ++pauses; }});
        EXPECT_FALSE(claim.server) << folder;
        EXPECT_FALSE(claim.signalled) << folder;
        EXPECT_EQ(pauses, 0) << folder;
    }
}

}  // namespace
}  // namespace vantrel
