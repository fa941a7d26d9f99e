#pragma once
// A stand-in for the udisks service, on a private bus of its own started for
// the test, so that the client's requests and its reading of the answers can
// be checked without root, udev or the real daemon.

#include <systemd/sd-bus.h>
#include <sys/types.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::testing {

class FakeUdisksService {
public:
    // How the service answers one method of one object.
    struct Reply {
        std::string errorName;  // empty: the method succeeds
        std::string message;
        bool silent = false;  // never answers
    };
    struct Drive {
        bool canPowerOff = false;
        bool ejectable = false;
        std::string connectionBus;
    };
    // One request as the service received it.
    struct Request {
        std::string path;
        std::string interface;
        std::string member;
        std::string devicePath;           // what ResolveDevice was asked for
        bool forbidsInteraction = false;  // auth.no_user_interaction was true
    };

    // Starts a bus and, unless `ownsName` is false, the service on it.
    explicit FakeUdisksService(bool ownsName = true);
    ~FakeUdisksService();
    FakeUdisksService(const FakeUdisksService&) = delete;
    FakeUdisksService& operator=(const FakeUdisksService&) = delete;

    // Why the bus could not be started, or nothing when it runs.
    const std::optional<std::string>& problem() const { return problem_; }
    const std::string& address() const { return address_; }

    // A block device known by its device node; `drive` is "/" for none.
    void addBlock(const std::string& node, const std::string& objectPath, const std::string& drive = "/");
    void addDrive(const std::string& objectPath, Drive drive);
    void answer(const std::string& objectPath, const std::string& member, Reply reply);
    // Acts as a service from before device look-ups existed.
    void withoutLookup();
    std::vector<Request> requests() const;

private:
    struct Block {
        std::string objectPath;
        std::string drive;
    };
    static int onMessage(sd_bus_message* m, void* self, sd_bus_error* error);
    int handle(sd_bus_message* m);
    void serve(bool ownsName);
    void stopBus();

    std::optional<std::string> problem_;
    std::string folder_;
    std::string address_;
    pid_t busPid_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> ready_{false};
    std::atomic<bool> failed_{false};
    std::string threadProblem_;  // written before failed_ is set

    mutable std::mutex mutex_;
    std::map<std::string, Block> blocks_;  // by device node
    std::map<std::string, Drive> drives_;
    std::map<std::string, Reply> replies_;  // by object path and member
    bool lookup_ = true;
    std::vector<Request> requests_;
};

}  // namespace vantrel::testing
