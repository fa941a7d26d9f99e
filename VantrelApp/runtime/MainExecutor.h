#pragma once
#include <functional>

namespace vantrel {

// The main thread's queue: the model's state lives there and every step of
// its tasks runs there.
class MainExecutor {
public:
    virtual ~MainExecutor() = default;
    // Runs `job` on the main thread, later, in the order posted. Safe from
    // any thread. Once the executor is shutting down, jobs are dropped.
    virtual void post(std::function<void()> job) = 0;
};

}  // namespace vantrel
