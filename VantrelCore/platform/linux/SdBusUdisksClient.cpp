/*
 * Talks to the udisks service over one bus connection, made through the sd-bus table loaded at run
 * time. Each public request sets one deadline up front and then resolves the block object's path.
 * Drive requests also read the block's Drive property. A single method call follows, and each step
 * spends the same deadline. `call` is the one place that builds, sends and frees messages and
 * turns bus errors into Answer kinds. `bus` opens the connection lazily and keeps it in bus_ until
 * a failed call finds it closed.
 */
#include "platform/linux/SdBusUdisksClient.h"

#include "platform/linux/SdBusLibrary.h"
#include "platform/linux/UdisksNames.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vantrel {
namespace {

using Answer = UdisksClient::Answer;

// How long the questions that carry no limit of their own may take.
constexpr double questionSeconds = 5;
// The address used when neither the constructor nor DBUS_SYSTEM_BUS_ADDRESS names a bus.
constexpr const char* standardSystemBus = "unix:path=/run/dbus/system_bus_socket";
constexpr const char* blockInterface = "org.freedesktop.UDisks2.Block";
constexpr const char* driveInterface = "org.freedesktop.UDisks2.Drive";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";

// A non-positive limit is clamped to 0, giving a deadline of now, so the first microsecondsLeft
// check reports a timeout before anything is sent. For example, 2.5 gives now plus 2.5 s.
std::chrono::steady_clock::time_point deadlineAfter(double seconds) {
    const auto limit = std::chrono::duration<double>(seconds > 0 ? seconds : 0);
    return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit);
}

// Microseconds left; 0 once the deadline has passed (which sd-bus would read
// as "its own default", so callers stop first).
std::uint64_t microsecondsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    // A deadline 1.2 ms ahead gives 1200; a past deadline gives a negative count, which becomes 0.
    return left.count() > 0 ? static_cast<std::uint64_t>(left.count()) : 0;
}

Answer succeeded() { return Answer{Answer::done, {}}; }
Answer timedOut(const std::string& what) { return Answer{Answer::timedOut, what + ": no answer in time"}; }

// Every request forbids polkit to ask the user anything: a tool run has no
// one to answer, and a refusal must come back at once.
int appendOptions(const SdBusLibrary& bus, sd_bus_message* m) {
    // One dictionary entry: the count 1, the key, the variant's type "b", and the value 1 (true).
    return bus.append(m, "a{sv}", 1, "auth.no_user_interaction", "b", 1);
}

// The system bus names a socket that is not there: no daemon listens.
bool socketMissing(const std::string& address) {
    const std::string prefix = "unix:path=";
    // Only a plain "unix:path=" address with no further comma-separated keys is checked. Any other
    // form, such as one carrying a guid, returns false and is left to the connection attempt.
    if (address.rfind(prefix, 0) != 0 || address.find(',') != std::string::npos) return false;
    struct stat st;
    // Any stat failure, not only a missing file, counts as missing.
    return ::stat(address.c_str() + prefix.size(), &st) != 0;
}

}  // namespace

SdBusUdisksClient::SdBusUdisksClient(std::string address) : address_(std::move(address)) {
    if (address_.empty()) {
        // An empty variable counts as unset.
        const char* fromEnvironment = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        address_ = fromEnvironment && *fromEnvironment ? fromEnvironment : standardSystemBus;
    }
}

SdBusUdisksClient::~SdBusUdisksClient() { disconnect(); }

void SdBusUdisksClient::disconnect() const {
    // bus_ is set only after `get` returned a table, so the table is there to close it.
    if (bus_) SdBusLibrary::get()->closeUnref(bus_);
    bus_ = nullptr;
}

sd_bus* SdBusUdisksClient::bus(Clock::time_point deadline, Answer& refusal) const {
    if (bus_) return bus_;
    // The refusal is preset to a generic failure, so every early null return below carries it
    // unless a step overwrites it; that includes a missing socket and a failed busNew.
    refusal = Answer{Answer::failed, "the system bus does not answer at " + address_};
    if (socketMissing(address_)) return nullptr;
    const SdBusLibrary* lib = SdBusLibrary::get();
    if (!lib) {
        // Only the message changes; the kind stays failed.
        refusal.message = "libsystemd cannot be loaded, so the system bus cannot be reached";
        return nullptr;
    }
    // Zero would let sd-bus fall back to its default timeout, so the attempt stops here instead.
    const std::uint64_t left = microsecondsLeft(deadline);
    if (left == 0) {
        refusal = timedOut("connecting to the system bus");
        return nullptr;
    }
    sd_bus* b = nullptr;
    if (lib->busNew(&b) < 0) return nullptr;
    // The greeting the bus expects first is bounded by the same limit.
    int r = lib->setAddress(b, address_.c_str());
    if (r >= 0) r = lib->setBusClient(b, 1);
    // The time left now becomes the connection's default call timeout, which also bounds the
    // handshake in `start`. Later calls pass their own timeout.
    if (r >= 0) r = lib->setMethodCallTimeout(b, left);
    if (r >= 0) r = lib->start(b);
    // The first failing step skips the rest. The half-made bus is closed and freed, and the
    // negated code is appended as text, so -ENOENT adds ": No such file or directory".
    if (r < 0) {
        refusal.message += std::string(": ") + std::strerror(-r);
        lib->closeUnref(b);
        return nullptr;
    }
    // The bus is cached only once `start` succeeded, so a failed attempt is tried again on the
    // next request.
    bus_ = b;
    return bus_;
}

Answer SdBusUdisksClient::call(const char* destination, const std::string& path, const char* interface,
                               const char* member, Clock::time_point deadline, const Arguments& arguments,
                               const ReplyReader& read) const {
    Answer refusal;
    sd_bus* b = bus(deadline, refusal);
    if (!b) return refusal;
    // `bus` returned a connection only after `get` gave a table, so this dereference finds one.
    const SdBusLibrary& lib = *SdBusLibrary::get();
    // Prefixes local errors, such as "org.freedesktop.UDisks2.Filesystem.Unmount on /org/...".
    const std::string what = std::string(interface) + "." + member + " on " + path;

    sd_bus_message* request = nullptr;
    int r = lib.newMethodCall(b, &request, destination, path.c_str(), interface, member);
    if (r < 0) return Answer{Answer::failed, what + ": " + std::strerror(-r)};
    // A service that is not running is not started by the request.
    lib.setAutoStart(request, 0);
    // Argument writers return a negative errno on failure. With no writer, r keeps the
    // non-negative result of newMethodCall.
    if (arguments) r = arguments(request);
    if (r < 0) {
        lib.messageUnref(request);
        return Answer{Answer::failed, what + ": " + std::strerror(-r)};
    }
    // The budget is read just before sending, so the timeout passed on is what remains after the
    // earlier steps.
    const std::uint64_t left = microsecondsLeft(deadline);
    if (left == 0) {
        lib.messageUnref(request);
        return timedOut(what);
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    r = lib.call(b, request, left, &error, &reply);
    // The request is released whatever the result; the reply is set only when r is non-negative.
    lib.messageUnref(request);

    Answer answer = succeeded();
    if (r < 0) {
        // A failure with no bus error name, such as a local timeout, passes an empty name together
        // with r.
        const char* name = error.name ? error.name : "";
        answer.kind = udisks::kindOfError(name, r);
        answer.message = udisks::errorText(name, error.message ? error.message : std::strerror(-r));
        // A connection that broke (the bus restarted) is made anew next time.
        if (lib.isOpen(b) <= 0) disconnect();
    } else if (read && !read(reply)) {
        answer = Answer{Answer::failed, what + ": the answer has an unexpected form"};
    }
    // Freed on both paths; after a success it still holds SD_BUS_ERROR_NULL.
    lib.errorFree(&error);
    if (reply) lib.messageUnref(reply);
    return answer;
}

bool SdBusUdisksClient::available() const {
    const SdBusLibrary* lib = SdBusLibrary::get();
    // A missing library or socket answers false without a connection attempt.
    if (!lib || socketMissing(address_)) return false;
    int hasOwner = 0;
    // The question goes to the bus daemon itself, not to the udisks service, so it cannot start
    // that service.
    Answer a = call(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        deadlineAfter(questionSeconds), [&](sd_bus_message* m) { return lib->append(m, "s", udisks::service); },
        [&](sd_bus_message* m) { return lib->readBasic(m, 'b', &hasOwner) > 0; });
    // Any failure, a timeout included, counts as not available.
    return a.kind == Answer::done && hasOwner;
}

Answer SdBusUdisksClient::blockObject(const std::string& kernelName, Clock::time_point deadline,
                                      std::string& path) const {
    const SdBusLibrary& lib = *SdBusLibrary::get();
    // Looked up by device node rather than guessed from the name, which the
    // service escapes in its own way.
    const std::string node = udisks::deviceNode(kernelName);
    std::vector<std::string> found;
    Answer a = call(
        udisks::service, udisks::managerPath, "org.freedesktop.UDisks2.Manager", "ResolveDevice", deadline,
        [&](sd_bus_message* m) {
            // ResolveDevice gets two dictionaries: the device specification first, then the shared
            // options.
            int r = lib.append(m, "a{sv}", 1, "path", "s", node.c_str());
            return r < 0 ? r : appendOptions(lib, m);
        },
        [&](sd_bus_message* m) {
            // A reply that is not an array of object paths counts as an unexpected form.
            if (lib.enterContainer(m, 'a', "o") <= 0) return false;
            const char* object = nullptr;
            while (lib.readBasic(m, 'o', &object) > 0) found.emplace_back(object);
            return lib.exitContainer(m) >= 0;
        });
    // Services before 2.7.3 have no look-up; their paths follow the name.
    if (a.kind == Answer::unsupported) {
        path = udisks::blockObjectPath(kernelName);
        return succeeded();
    }
    if (a.kind != Answer::done) return a;
    // A successful look-up may still match nothing, and that is reported as a failure.
    if (found.empty()) return Answer{Answer::failed, "udisks knows no block device " + node};
    // When several objects match, the first is used.
    path = found.front();
    return a;
}

Answer SdBusUdisksClient::driveObject(const std::string& wholeDisk, Clock::time_point deadline,
                                      std::string& path) const {
    std::string block;
    Answer a = blockObject(wholeDisk, deadline, block);
    if (a.kind != Answer::done) return a;
    const SdBusLibrary& lib = *SdBusLibrary::get();
    // Properties.Get of the Block's Drive property; the reply is a variant holding an object path.
    return call(
        udisks::service, block, propertiesInterface, "Get", deadline,
        [&](sd_bus_message* m) { return lib.append(m, "ss", blockInterface, "Drive"); },
        [&](sd_bus_message* m) {
            const char* object = nullptr;
            // Only a variant holding exactly one object path is accepted.
            if (lib.enterContainer(m, 'v', "o") <= 0 || lib.readBasic(m, 'o', &object) <= 0) return false;
            path = object;
            return lib.exitContainer(m) >= 0;
        });
}

Answer SdBusUdisksClient::onBlock(const std::string& kernelName, const char* interface, const char* member,
                                  double timeoutSeconds) const {
    // One deadline covers both the look-up and the call, so timeoutSeconds bounds the whole
    // request.
    const auto deadline = deadlineAfter(timeoutSeconds);
    std::string path;
    Answer a = blockObject(kernelName, deadline, path);
    if (a.kind != Answer::done) return a;
    const SdBusLibrary& lib = *SdBusLibrary::get();
    return call(
        udisks::service, path, interface, member, deadline, [&](sd_bus_message* m) { return appendOptions(lib, m); },
        nullptr);
}

Answer SdBusUdisksClient::onDrive(const std::string& wholeDisk, const char* member, double timeoutSeconds) const {
    const auto deadline = deadlineAfter(timeoutSeconds);
    std::string drive;
    Answer a = driveObject(wholeDisk, deadline, drive);
    if (a.kind != Answer::done) return a;
    // "/" means the block device has no drive; this is reported as unsupported rather than as a
    // failure.
    if (drive == "/") return Answer{Answer::unsupported, "udisks knows no drive for " + udisks::deviceNode(wholeDisk)};
    const SdBusLibrary& lib = *SdBusLibrary::get();
    return call(
        udisks::service, drive, driveInterface, member, deadline,
        [&](sd_bus_message* m) { return appendOptions(lib, m); }, nullptr);
}

Answer SdBusUdisksClient::unmount(const std::string& device, double timeoutSeconds) const {
    return onBlock(device, "org.freedesktop.UDisks2.Filesystem", "Unmount", timeoutSeconds);
}

Answer SdBusUdisksClient::deleteLoop(const std::string& loopDevice, double timeoutSeconds) const {
    return onBlock(loopDevice, "org.freedesktop.UDisks2.Loop", "Delete", timeoutSeconds);
}

Answer SdBusUdisksClient::powerOff(const std::string& wholeDisk, double timeoutSeconds) const {
    return onDrive(wholeDisk, "PowerOff", timeoutSeconds);
}

Answer SdBusUdisksClient::ejectMedium(const std::string& wholeDisk, double timeoutSeconds) const {
    return onDrive(wholeDisk, "Eject", timeoutSeconds);
}

std::optional<UdisksClient::DriveInfo> SdBusUdisksClient::driveOf(const std::string& wholeDisk) const {
    // With no limit from the caller, the question is bounded by questionSeconds.
    const auto deadline = deadlineAfter(questionSeconds);
    std::string drive;
    // Any failure, and a block device without a drive, both give nothing.
    if (driveObject(wholeDisk, deadline, drive).kind != Answer::done || drive == "/") return std::nullopt;
    const SdBusLibrary& lib = *SdBusLibrary::get();
    DriveInfo info;
    // The drive's properties as one dictionary; each wanted value is read
    // where its type is as expected, everything else is skipped.
    auto readProperties = [&](sd_bus_message* m) {
        if (lib.enterContainer(m, 'a', "{sv}") <= 0) return false;
        // enterContainer returns 0 past the last entry, which ends the loop.
        while (lib.enterContainer(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            if (lib.readBasic(m, 's', &key) <= 0) return false;
            char type = 0;
            const char* contents = nullptr;
            // Each entry's value must be a variant; `contents` is its inner signature, such as
            // "b".
            if (lib.peekType(m, &type, &contents) <= 0 || type != 'v' || !contents) return false;
            const std::string name = key;
            // A known key whose value has an unexpected type is skipped, not rejected.
            const bool flag = std::strcmp(contents, "b") == 0 && (name == "CanPowerOff" || name == "Ejectable");
            const bool text = std::strcmp(contents, "s") == 0 && name == "ConnectionBus";
            if (flag || text) {
                if (lib.enterContainer(m, 'v', contents) <= 0) return false;
                if (flag) {
                    int value = 0;
                    if (lib.readBasic(m, 'b', &value) <= 0) return false;
                    (name == "CanPowerOff" ? info.canPowerOff : info.ejectable) = value != 0;
                } else {
                    const char* value = nullptr;
                    if (lib.readBasic(m, 's', &value) <= 0) return false;
                    info.connectionBus = value;
                }
                // Leaves the variant; the exit after the branch leaves the dictionary entry.
                if (lib.exitContainer(m) < 0) return false;
            } else if (lib.skip(m, "v") < 0) {
                return false;
            }
            if (lib.exitContainer(m) < 0) return false;
        }
        return lib.exitContainer(m) >= 0;
    };
    Answer a = call(
        udisks::service, drive, propertiesInterface, "GetAll", deadline,
        [&](sd_bus_message* m) { return lib.append(m, "s", driveInterface); }, readProperties);
    // Properties absent from the reply keep the values DriveInfo starts with.
    if (a.kind != Answer::done) return std::nullopt;
    return info;
}

// Built with an empty address, so the bus comes from the environment or the standard socket.
std::unique_ptr<UdisksClient> makeUdisksClient() { return std::make_unique<SdBusUdisksClient>(); }

}  // namespace vantrel
