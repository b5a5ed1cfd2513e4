#pragma once

#include "platform/EventMonitors.h"
#include "platform/MainLoop.h"

#include <functional>

namespace lumenveil {

// The rate to step animations at for a display that reports this refresh rate in hertz (0
// when unknown): 60 unless the display reports a real one, at most 240.
double frameRateFor(double reportedHertz);

// A display link as a precise timer at the main display's refresh rate (60 Hz when the display
// does not say); X11 offers no portable vertical-blank callback without a rendering context.
class TimerDisplayLinks final : public DisplayLinks {
public:
    // The refresh rate of the main display in hertz, or 0 when there is none.
    TimerDisplayLinks(MainLoop& loop, std::function<double()> refreshRate);
    std::optional<Registration> createForMainScreen(std::function<void()> tick) override;

private:
    MainLoop& loop_;
    std::function<double()> refreshRate_;
};

} // namespace lumenveil
