#pragma once
// A FUSE file system that answers the kernel's greeting and then nothing
// more: every call on its files waits, as on a network share whose server
// went away, until the connection is aborted. For tests that run as root.

#include <optional>
#include <string>
#include <thread>

namespace vantrel::testing {

class UnresponsiveFuse {
public:
    // Why it cannot be used here, or nothing when it can.
    static std::optional<std::string> unavailable();

    // Mounts at `mountPoint` (created), as type "fuse.vantrel-test", or as
    // "fuseblk" over `blockDevice` when one is given. Throws when it cannot.
    explicit UnresponsiveFuse(const std::string& mountPoint, const std::optional<std::string>& blockDevice = {});
    // Aborts the connection, which ends every waiting call, then unmounts.
    ~UnresponsiveFuse();
    UnresponsiveFuse(const UnresponsiveFuse&) = delete;
    UnresponsiveFuse& operator=(const UnresponsiveFuse&) = delete;

    const std::string& mountPoint() const { return mountPoint_; }

    // From now on every request is taken off the connection and never
    // answered, as a daemon stuck in its handler does: a call waiting on one
    // can no longer be ended, not even by its process's exit, until the
    // connection is aborted.
    void takeRequests();

private:
    void answerGreeting();

    int device_ = -1;  // the connection's end in this process
    std::thread taker_;
    std::string mountPoint_;
};

// Moves this process, and the processes it starts, into a mount namespace of
// their own, so that nobody else on the machine meets the test's mounts.
// Returns why it cannot, or nothing once done. Needs root and a process that
// has started no thread, and comes before anything in the process reads the
// mount table (MountTable watches the namespace it first met).
std::optional<std::string> enterPrivateMountNamespace();

}  // namespace vantrel::testing
