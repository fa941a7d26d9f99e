/*
 * Runs a private dbus-daemon in a temporary folder, with a thread that answers udisks-style method
 * calls on it from tables a test fills. The constructor spawns the daemon and waits for its
 * socket. It then starts serve and waits for ready_ or failed_, recording any trouble in problem_
 * instead of throwing. Every method call goes through one filter to handle, which logs it as a
 * Request and answers under mutex_, so the test thread can add entries or read requests meanwhile.
 * The destructor joins the thread before killing the daemon and removing the folder.
 */
#include "FakeUdisksService.h"

#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace vantrel::testing {
namespace {

constexpr const char* daemonProgram = "/usr/bin/dbus-daemon";

// The entries of an a{sv} argument that the service looks at.
struct Options {
    // It stays unset when the key is absent, and record then treats the request as allowing
    // interaction.
    std::optional<bool> noInteraction;
    std::string path;
};

// Reads one a{sv} argument, keeping a boolean auth.no_user_interaction and a string path and
// skipping every other entry. It returns a negative errno on failure, and -EINVAL when
// enter_container gives 0 instead of entering the array.
int readOptions(sd_bus_message* m, Options& options) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r <= 0) return r < 0 ? r : -EINVAL;
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read_basic(m, 's', &key)) < 0) return r;
        char type = 0;
        const char* contents = nullptr;
        // Peeking at the variant's contents type lets a known key with an unexpected type be
        // skipped rather than misread.
        if ((r = sd_bus_message_peek_type(m, &type, &contents)) < 0) return r;
        if (std::strcmp(key, "auth.no_user_interaction") == 0 && std::strcmp(contents, "b") == 0) {
            int value = 0;
            if ((r = sd_bus_message_read(m, "v", "b", &value)) < 0) return r;
            options.noInteraction = value != 0;
        } else if (std::strcmp(key, "path") == 0 && std::strcmp(contents, "s") == 0) {
            const char* value = nullptr;
            if ((r = sd_bus_message_read(m, "v", "s", &value)) < 0) return r;
            options.path = value;
        } else if ((r = sd_bus_message_skip(m, "v")) < 0) {
            return r;
        }
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

}  // namespace

FakeUdisksService::FakeUdisksService(bool ownsName) {
    // Without the daemon the constructor only records a problem and starts neither a child nor a
    // thread.
    if (::access(daemonProgram, X_OK) != 0) {
        problem_ = std::string(daemonProgram) + " is missing (package dbus)";
        return;
    }
    char folder[] = "/tmp/udisks-stand-in-XXXXXX";
    if (!::mkdtemp(folder)) {
        problem_ = "cannot make a folder for the bus";
        return;
    }
    folder_ = folder;
    const std::string socket = folder_ + "/bus";
    address_ = "unix:path=" + socket;
    const std::string listen = "--address=" + address_;
    const char* argv[] = {daemonProgram, "--session", "--nofork", "--nopidfile", "--nosyslog", listen.c_str(), nullptr};
    // Its complaints (it may not raise its file limit) are no concern of the tests.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File descriptor 2 of the child is opened on /dev/null.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned =
        ::posix_spawn(&busPid_, daemonProgram, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        busPid_ = -1;
        problem_ = "cannot start dbus-daemon";
        return;
    }
    // The daemon is up once its socket is there.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // One ten-second deadline covers both this wait for the socket and the later wait for the
    // thread.
    while (!fs::exists(socket) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // On this path the spawned daemon keeps running until the destructor's stopBus kills it.
    if (!fs::exists(socket)) {
        problem_ = "dbus-daemon did not open " + socket;
        return;
    }
    // The thread starts only once the socket exists, so serve can connect right away.
    thread_ = std::thread([this, ownsName] { serve(ownsName); });
    // ready_ and failed_ are atomics set by serve, and threadProblem_ is read only after failed_
    // is seen.
    while (!ready_ && !failed_ && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (failed_)
        problem_ = threadProblem_;
    else if (!ready_)
        problem_ = "the stand-in service did not come up";
}

FakeUdisksService::~FakeUdisksService() {
    // serve's loop checks stopping_ at least every 20 ms, so the join does not wait long.
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    // Joining first means the thread has closed its connection before the daemon gets SIGTERM.
    stopBus();
}

void FakeUdisksService::stopBus() {
    if (busPid_ > 0) {
        ::kill(busPid_, SIGTERM);
        ::waitpid(busPid_, nullptr, 0);
        // Clearing busPid_ and folder_ turns a second call into a no-op.
        busPid_ = -1;
    }
    if (!folder_.empty()) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
        folder_.clear();
    }
}

void FakeUdisksService::serve(bool ownsName) {
    // The connection lives on this thread only: sd-bus objects are not shared.
    sd_bus* bus = nullptr;
    int r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, address_.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
    // With ownsName false the udisks name stays unowned, so calls sent to that name never reach
    // this connection.
    if (r >= 0 && ownsName) r = sd_bus_request_name(bus, "org.freedesktop.UDisks2", 0);
    // A filter sees every incoming message whatever its object path, so no per-object vtables are
    // needed.
    if (r >= 0) r = sd_bus_add_filter(bus, nullptr, &FakeUdisksService::onMessage, this);
    if (r < 0) {
        threadProblem_ = std::string("the stand-in service cannot use the bus: ") + std::strerror(-r);
        sd_bus_flush_close_unref(bus);
        failed_ = true;
        return;
    }
    ready_ = true;
    while (!stopping_) {
        // Waiting happens only when process returns 0, so queued messages are drained first. The
        // 20'000 µs wait bounds how long stopping_ can go unseen.
        r = sd_bus_process(bus, nullptr);
        if (r < 0) break;
        if (r == 0) sd_bus_wait(bus, 20'000);
    }
    sd_bus_flush_close_unref(bus);
}

void FakeUdisksService::addBlock(const std::string& node, const std::string& objectPath, const std::string& drive) {
    std::lock_guard lock(mutex_);
    // A second block with the same node replaces the first.
    blocks_[node] = Block{objectPath, drive};
}

void FakeUdisksService::addDrive(const std::string& objectPath, Drive drive) {
    std::lock_guard lock(mutex_);
    drives_[objectPath] = std::move(drive);
}

void FakeUdisksService::answer(const std::string& objectPath, const std::string& member, Reply reply) {
    std::lock_guard lock(mutex_);
    // The key is the path and member joined by a space, the same form handle looks up.
    replies_[objectPath + " " + member] = std::move(reply);
}

void FakeUdisksService::withoutLookup() {
    std::lock_guard lock(mutex_);
    lookup_ = false;
}

std::vector<FakeUdisksService::Request> FakeUdisksService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int FakeUdisksService::onMessage(sd_bus_message* m, void* self, sd_bus_error*) {
    // Signals and replies return 0 and are left to sd-bus.
    if (!sd_bus_message_is_method_call(m, nullptr, nullptr)) return 0;
    // Positive: the call was answered here and goes nowhere else.
    const int r = static_cast<FakeUdisksService*>(self)->handle(m);
    return r < 0 ? r : 1;
}

int FakeUdisksService::handle(sd_bus_message* m) {
    Request request;
    request.path = sd_bus_message_get_path(m) ? sd_bus_message_get_path(m) : "";
    request.interface = sd_bus_message_get_interface(m) ? sd_bus_message_get_interface(m) : "";
    request.member = sd_bus_message_get_member(m) ? sd_bus_message_get_member(m) : "";
    const std::string& member = request.member;
    std::unique_lock lock(mutex_);

    // A path is an object when any block uses it or a drive is registered under it.
    auto isObject = [&](const std::string& path) {
        for (const auto& [node, block] : blocks_)
            if (block.objectPath == path) return true;
        return drives_.count(path) > 0;
    };
    auto record = [&](const Options& options) {
        request.forbidsInteraction = options.noInteraction.value_or(false);
        requests_.push_back(request);
    };

    if (request.interface == "org.freedesktop.UDisks2.Manager" && member == "ResolveDevice") {
        // ResolveDevice takes two a{sv} arguments: the devspec, of which only path is kept, and
        // the options.
        Options devspec, options;
        if (readOptions(m, devspec) < 0 || readOptions(m, options) < 0)
            return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_INVALID_ARGS, "bad arguments");
        request.devicePath = devspec.path;
        record(options);
        // The request is recorded before this error, so a test still sees that the lookup was
        // tried.
        if (!lookup_)
            return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_UNKNOWN_METHOD, "No such method 'ResolveDevice'");
        auto it = blocks_.find(devspec.path);
        // An unknown node gets an empty array rather than an error.
        if (it == blocks_.end()) return sd_bus_reply_method_return(m, "ao", 0);
        return sd_bus_reply_method_return(m, "ao", 1, it->second.objectPath.c_str());
    }

    if (request.interface == "org.freedesktop.DBus.Properties") {
        // Property calls are logged without reading options, so forbidsInteraction stays false for
        // them.
        requests_.push_back(request);
        const char* interface = nullptr;
        const char* name = nullptr;
        // Get succeeds only for Block.Drive on a path some block uses. The answer is that block's
        // drive, "/" by default.
        if (member == "Get" && sd_bus_message_read(m, "ss", &interface, &name) >= 0 &&
            std::strcmp(interface, "org.freedesktop.UDisks2.Block") == 0 && std::strcmp(name, "Drive") == 0) {
            for (const auto& [node, block] : blocks_)
                if (block.objectPath == request.path)
                    return sd_bus_reply_method_return(m, "v", "o", block.drive.c_str());
        }
        if (member == "GetAll" && sd_bus_message_read(m, "s", &interface) >= 0 &&
            std::strcmp(interface, "org.freedesktop.UDisks2.Drive") == 0) {
            auto it = drives_.find(request.path);
            if (it != drives_.end()) {
                // Among others of kinds the client must step over.
                const Drive& d = it->second;
                // Seven entries: Vendor, Size, Removable and a nested Configuration dict are
                // fixed, while CanPowerOff, Ejectable and ConnectionBus come from the Drive.
                return sd_bus_reply_method_return(m, "a{sv}", 7, "Vendor", "s", "Acme", "Configuration", "a{sv}", 1,
                                                  "ata-pm-standby", "i", 0, "CanPowerOff", "b", d.canPowerOff, "Size",
                                                  "t", UINT64_C(1000204886016), "Ejectable", "b", d.ejectable,
                                                  "ConnectionBus", "s", d.connectionBus.c_str(), "Removable", "b", 1);
            }
        }
        return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_UNKNOWN_PROPERTY, "no such property");
    }

    Options options;
    // Every other method must start with an options a{sv}. Without one it is logged with
    // forbidsInteraction false and refused.
    if (readOptions(m, options) < 0) {
        requests_.push_back(request);
        return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_INVALID_ARGS, "the options are missing");
    }
    record(options);
    // The request was already recorded, so calls on unknown objects still show in requests().
    if (!isObject(request.path))
        return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_UNKNOWN_OBJECT, "Unknown object '%s'.", request.path.c_str());
    auto it = replies_.find(request.path + " " + member);
    // A known object with no configured reply succeeds with an empty return.
    if (it == replies_.end()) return sd_bus_reply_method_return(m, "");
    // The reply is copied before unlocking, so the test thread may change replies_ while the
    // answer is sent.
    const Reply reply = it->second;
    lock.unlock();
    if (reply.silent) return 1;  // kept waiting: the client must give up by itself
    if (reply.errorName.empty()) return sd_bus_reply_method_return(m, "");
    // The message goes through "%s", so any percent sign in it is sent literally.
    return sd_bus_reply_method_errorf(m, reply.errorName.c_str(), "%s", reply.message.c_str());
}

}  // namespace vantrel::testing
