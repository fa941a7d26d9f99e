#pragma once
#include "ports/WriteCounters.h"
#include "records/WriteProgress.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vantrel {

// Follows a drive's writing on a thread of its own while the caller blocks
// in an ejection: the counters are read when it starts and then once a
// period, and each progress worth showing goes to `show`, on that thread.
// Ends, without a last word, when it goes away.
class WriteProgressWatch {
public:
    using Show = std::function<void(const WriteProgress&)>;

    WriteProgressWatch(const WriteCounters& counters, const std::string& wholeDisk, Show show,
                       std::chrono::milliseconds period = std::chrono::seconds(1));
    ~WriteProgressWatch();
    WriteProgressWatch(const WriteProgressWatch&) = delete;
    WriteProgressWatch& operator=(const WriteProgressWatch&) = delete;

    // Whether a progress was shown.
    bool showed() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    bool showed_ = false;
    std::thread thread_;
};

// Whether a progress tells something: the drive has written since the
// ejection began. A drive with nothing to write is let go at once, and the
// whole system's figure alone would speak of other drives' data.
inline bool worthShowing(const WriteProgress& progress) { return progress.writtenBytes > 0; }

}  // namespace vantrel
