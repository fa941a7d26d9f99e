#pragma once
// Waiting on a real process or service to get somewhere: asks `ready` every
// `step` until it answers yes or `seconds` have passed, and asks it once more
// at the end, so a slow machine is told apart from a wrong answer.
#include <chrono>
#include <thread>

namespace vantrel::testing {

// How long a service started for a test (a display, a bus, a window manager,
// a tray, a portal) may take to come up. Generous: a loaded two-core machine
// building beside the tests takes many seconds where an idle one takes one,
// and a bound that runs out turns a slow start into a false failure.
inline constexpr double serviceStartSeconds = 60;

template <typename F>
bool within(double seconds, F ready, std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) return true;
        std::this_thread::sleep_for(step);
    }
    return ready();
}

}  // namespace vantrel::testing
