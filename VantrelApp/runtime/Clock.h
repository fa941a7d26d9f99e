#pragma once
#include <chrono>
#include <functional>

namespace vantrel {

// A monotonic clock that keeps counting while the computer sleeps, so that
// a wait of eight seconds is eight seconds of the user's time.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    virtual ~Clock() = default;
    virtual Duration now() const = 0;
    // Calls `fire` on the main thread once `delay` has passed.
    virtual void after(Duration delay, std::function<void()> fire) = 0;
};

}  // namespace vantrel
