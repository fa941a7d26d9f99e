#pragma once
#include <functional>

namespace vantrel {

// How urgently a blocking call is wanted: for something the user is
// waiting on, for ordinary work, or for background upkeep.
enum class WorkPriority { userInitiated, standard, utility };

// Runs blocking calls away from the main thread.
class WorkerPool {
public:
    virtual ~WorkerPool() = default;
    // Runs `job` on a worker, independently of every other job. A job never
    // touches the model; it hands its outcome back to the main thread.
    virtual void run(WorkPriority priority, std::function<void()> job) = 0;
};

}  // namespace vantrel
