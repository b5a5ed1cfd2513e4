#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace lumenveil::testing {

// Looks again and again, `pace` apart, until the check holds or the time is up, and once more
// then: a state another process reaches in its own time is waited for, never slept through.
// A check that must run something first (a loop's turns, a round trip) does so itself.
inline bool eventually(const std::function<bool()>& check,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(4000),
                       std::chrono::milliseconds pace = std::chrono::milliseconds(40)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (check()) {
            return true;
        }
        std::this_thread::sleep_for(pace);
    }
    return check();
}

} // namespace lumenveil::testing
