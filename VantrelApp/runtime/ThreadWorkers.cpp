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
    {
        std::lock_guard lock(running->mutex);
        ++running->calls;
    }
    std::thread([priority, job = std::move(job), running = running]() mutable {
        if (priority == WorkPriority::utility)
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), utilityNiceness);
        job();
        job = nullptr;  // what the call held goes before it counts as ended
        std::lock_guard lock(running->mutex);
        --running->calls;
        running->ended.notify_all();
    }).detach();
}

bool ThreadWorkers::waitUntilIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(running->mutex);
    return running->ended.wait_for(lock, limit, [&] { return running->calls == 0; });
}

}  // namespace vantrel
