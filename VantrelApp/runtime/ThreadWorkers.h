#pragma once
#include "runtime/WorkerPool.h"

namespace vantrel {

// Each blocking call on a thread of its own: a call stuck in the kernel (an
// unresponsive network or FUSE mount) holds up nothing else. Calls are rare
// (a few per second at most), so a thread each costs nothing that matters.
class ThreadWorkers final : public WorkerPool {
public:
    void run(WorkPriority priority, std::function<void()> job) override;
};

}  // namespace vantrel
