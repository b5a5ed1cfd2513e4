#include "overlay/BriefDim.h"

namespace lumenveil {

BriefDim::BriefDim(MainLoop& loop, std::function<void()> rested)
    : loop_(loop)
    , rested_(std::move(rested)) {}

bool BriefDim::tintShown(bool applies, Seconds delay, std::optional<std::uint32_t> activeWindow) {
    if (!applies) {
        stop();
        return true;
    }
    // Switched on (Focus mode too) shows the tint first; so does a new delay, to be seen at work.
    const bool restart = !applies_ || activeWindow != activeWindow_ || delay != delay_;
    applies_ = true;
    activeWindow_ = activeWindow;
    delay_ = delay;
    if (restart) {
        resting_ = false;
        startWait();
    }
    return !resting_;
}

bool BriefDim::wake() {
    if (!applies_) {
        return false;
    }
    const bool wasResting = resting_;
    resting_ = false;
    startWait();
    return wasResting;
}

void BriefDim::stop() {
    timer_.cancel();
    applies_ = false;
    resting_ = false;
    activeWindow_.reset();
}

void BriefDim::startWait() {
    timer_ = loop_.schedule(delay_, kTolerance, false, [this] {
        resting_ = true;
        rested_();
    });
}

} // namespace lumenveil
