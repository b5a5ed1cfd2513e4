/*
 * A repeating timer on the main loop measures the time since its own previous turn, so whatever
 * blocks the loop shows up as a late turn. Unless asked for, neither clock nor timer starts.
 */
#include "platform/x11/LoopGapReport.h"

#include <algorithm>

namespace lumenveil {
namespace {

// Launching is allowed its time; what counts is the program at work.
constexpr long long kSettlingMilliseconds = 3000;
constexpr long long kReportedGapMilliseconds = 10;
constexpr int kTurnMilliseconds = 5;

} // namespace

LoopGapReport::LoopGapReport(const char* asked, Warn warn)
    : warn_(std::move(warn)) {
    if (!asked || std::string(asked) != "gaps") {
        return;
    }
    clock_.start();
    turns_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&turns_, &QTimer::timeout, [this] {
        const long long now = clock_.elapsed();
        if (now > kSettlingMilliseconds) {
            // lastTurn_ moves on while settling too, so the first gap counted spans one turn:
            // turns at 2998 and 3011 ms give 13 ms, reported at 2998.
            const long long gap = now - lastTurn_;
            longestGap_ = std::max(longestGap_, gap);
            if (gap >= kReportedGapMilliseconds && warn_) {
                warn_("lumenveil: loop gap " + std::to_string(gap) + " ms at " +
                      std::to_string(lastTurn_) + " ms");
            }
        }
        lastTurn_ = now;
    });
    turns_.start(kTurnMilliseconds);
}

} // namespace lumenveil
