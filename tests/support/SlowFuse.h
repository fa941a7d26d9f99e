#pragma once
// A FUSE file system holding one file, "disk.img", in memory, that takes
// writes at a set rate: the backing file of a loop device that behaves as
// a slow drive. For tests that run as root.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::testing {

class SlowFuse {
public:
    // Mounts at `mountPoint` (created) with a file of `bytes`; writes go
    // at full speed until `limit` says otherwise. Throws when it cannot.
    SlowFuse(const std::string& mountPoint, std::uint64_t bytes);
    // Aborts the connection and unmounts.
    ~SlowFuse();
    SlowFuse(const SlowFuse&) = delete;
    SlowFuse& operator=(const SlowFuse&) = delete;

    std::string file() const { return mountPoint_ + "/disk.img"; }
    // From now on at most this many bytes a second are written; 0: no limit.
    void limit(std::uint64_t bytesPerSecond) { rate_ = bytesPerSecond; }
    // The bytes the kernel has handed over so far.
    std::uint64_t received() const { return received_; }

private:
    void answerGreeting();
    void serve();

    int device_ = -1;
    std::string mountPoint_;
    std::vector<char> data_;
    std::atomic<std::uint64_t> rate_{0};
    std::atomic<std::uint64_t> received_{0};
    std::thread server_;
};

}  // namespace vantrel::testing
