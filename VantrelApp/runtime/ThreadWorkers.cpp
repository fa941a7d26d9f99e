#include "runtime/ThreadWorkers.h"

#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace vantrel {
namespace {

// Background upkeep yields the processor to everything the user does.
constexpr int utilityNiceness = 10;

}  // namespace

void ThreadWorkers::run(WorkPriority priority, std::function<void()> job) {
    std::thread([priority, job = std::move(job)] {
        if (priority == WorkPriority::utility)
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), utilityNiceness);
        job();
    }).detach();
}

}  // namespace vantrel
