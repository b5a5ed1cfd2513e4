#include "platform/x11/TimerDisplayLinks.h"

namespace lumenveil {

TimerDisplayLinks::TimerDisplayLinks(MainLoop& loop, std::function<double()> refreshRate)
    : loop_(loop)
    , refreshRate_(std::move(refreshRate)) {}

std::optional<Registration> TimerDisplayLinks::createForMainScreen(std::function<void()> tick) {
    const double rate = refreshRate_ ? refreshRate_() : 0.0;
    if (!(rate > 0)) {
        return std::nullopt;
    }
    // Rates beyond 240 Hz would only burn time; below 24 Hz the display is not a real one.
    const double clamped = rate < 24 ? 60 : (rate > 240 ? 240 : rate);
    return loop_.schedule(1.0 / clamped, 0, true, std::move(tick));
}

} // namespace lumenveil
