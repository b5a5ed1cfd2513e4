#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <string>

namespace lumenveil {

// For the desktop benchmark, which measures the program from outside: the longest time the
// main loop was kept from turning, and each gap of 10 ms or more as it happens. It costs a
// timer of its own at 5 ms, more than the program's own work, so it runs only when asked for.
class LoopGapReport {
public:
    using Warn = std::function<void(const std::string&)>;

    // Measures from now when `asked` is "gaps"; otherwise does nothing.
    LoopGapReport(const char* asked, Warn warn);

    bool isMeasuring() const { return turns_.isActive(); }
    long long longestGap() const { return longestGap_; }

private:
    Warn warn_;
    QElapsedTimer clock_;
    QTimer turns_;
    long long lastTurn_ = 0;
    long long longestGap_ = 0;
};

} // namespace lumenveil
