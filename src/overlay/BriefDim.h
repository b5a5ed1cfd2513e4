#pragma once

#include "platform/MainLoop.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace lumenveil {

// When Focus mode's tint rests: once the active window has kept the focus for the delay, the
// tint may fade out, and the next switch of the active window brings it back. Only a new active
// window counts; a click on the one already active, or a drag of it, does not.
class BriefDim {
public:
    // The timers fire coarsely: a tint resting a few hundredths of a second late is unseen.
    static constexpr Seconds kTolerance = 0.05;

    // `rested` is called from the timer when the tint should rest; it should post its work.
    BriefDim(MainLoop& loop, std::function<void()> rested);

    // Brings the state in line with a render: whether the brief dim applies (switched on, with
    // Focus mode), its delay and the active window. True while the tint is to show. Nothing
    // waits while it does not apply.
    bool tintShown(bool applies, Seconds delay, std::optional<std::uint32_t> activeWindow);
    // The tint shows again and the wait starts over: its strength was changed, and a change
    // must be seen. True when it was resting.
    bool wake();
    void stop();

    bool waiting() const { return timer_.isActive(); }
    bool resting() const { return resting_; }

private:
    void startWait();

    MainLoop& loop_;
    std::function<void()> rested_;
    Registration timer_;
    bool applies_ = false;
    bool resting_ = false;
    Seconds delay_ = 0;
    std::optional<std::uint32_t> activeWindow_;
};

} // namespace lumenveil
