#include "platform/qt/TimerDisplayLinks.h"

#include <algorithm>

namespace lumenveil {

TimerDisplayLinks::TimerDisplayLinks(MainLoop& loop, std::function<double()> refreshRate)
    : loop_(loop)
    , refreshRate_(std::move(refreshRate)) {}

std::optional<Registration> TimerDisplayLinks::createForMainScreen(std::function<void()> tick) {
    const double rate = refreshRate_ ? refreshRate_() : 0.0;
    return loop_.schedule(1.0 / frameRateFor(rate), 0, true, std::move(tick));
}

double frameRateFor(double reportedHertz) {
    // Rates beyond 240 Hz would only burn time; below 24 Hz the display is not a real one.
    if (!(reportedHertz >= 24)) {
        return 60;
    }
    return std::min(reportedHertz, 240.0);
}

} // namespace lumenveil
