/*
 * Hands out indexes from one shared atomic counter to the caller's thread and its helpers; the
 * first exception kept moves the counter past the end so no thread takes another index, and is
 * rethrown once all helpers are joined.
 */
#include "platform/linux/ParallelFor.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vantrel {

void parallelFor(size_t count, unsigned threads, const std::function<void(size_t, unsigned)>& task) {
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto work = [&](unsigned worker) {
        for (size_t i; (i = next.fetch_add(1)) < count;) {
            try {
                task(i, worker);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (!failure) failure = std::current_exception();
                next = count;  // the others stop too
                return;
            }
        }
    };
    std::vector<std::thread> helpers;
    // With count 3 and threads 8, only workers 1 and 2 start; a failed start stops adding helpers.
    for (unsigned t = 1; t < threads && t < count; ++t) {
        try {
            helpers.emplace_back(work, t);
        } catch (const std::system_error&) {
            break;
        }
    }
    work(0);
    for (auto& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace vantrel
