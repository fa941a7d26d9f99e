#pragma once
#include "runtime/WorkerPool.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace vantrel {

// Each blocking call on a thread of its own: a call stuck in the kernel (an
// unresponsive network or FUSE mount) holds up nothing else. Calls are rare
// (a few per second at most), so a thread each costs nothing that matters.
class ThreadWorkers final : public WorkerPool {
public:
    void run(WorkPriority priority, std::function<void()> job) override;
    // Waits until no call runs any more, at most `limit`; false when one
    // still does (stuck in a file system that stopped answering, say).
    bool waitUntilIdle(std::chrono::milliseconds limit);

private:
    // Shared with the threads, which may end after the pool is gone.
    struct Running {
        std::mutex mutex;
        std::condition_variable ended;
        int calls = 0;
    };
    std::shared_ptr<Running> running = std::make_shared<Running>();
};

}  // namespace vantrel
