/*
 * Turns panel fades into writes of the window opacity property, with one repeating timer for all
 * of them. animate() lists the panel and starts the timer if it is idle; tick() writes the current
 * alphas, drops the fades that are over and cancels the timer once the list is empty. The list
 * holds weak references, so a panel may go away in mid-fade.
 */
#include "platform/x11/PanelFades.h"

#include "base/Easing.h"
#include "platform/qt/TimerDisplayLinks.h"

#include <algorithm>
#include <cmath>

namespace lumenveil {

PanelFades::PanelFades(xcb_connection_t* connection, const xcb::Atoms& atoms, MainLoop& loop,
                       RefreshRate refreshRate)
    : connection_(connection)
    , atoms_(atoms)
    , loop_(loop)
    , refreshRate_(std::move(refreshRate))
    , completions_(loop) {}

void PanelFades::showNow(X11PanelState& state) {
    const double a = std::clamp(state.fade.alphaAt(loop_.uptime()), 0.0, 1.0);
    // Alpha spans the whole 32-bit range: 1 gives 4294967295, and 0.5 rounds to 2147483648.
    const auto opacity = static_cast<std::uint32_t>(std::lround(a * 0xffffffffu));
    // Before the first write shownOpacity says nothing about the window, so opacityKnown forces
    // that write.
    if (state.opacityKnown && opacity == state.shownOpacity) {
        return;
    }
    state.opacityKnown = true;
    state.shownOpacity = opacity;
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, state.window, atoms_.netWmWindowOpacity,
                        XCB_ATOM_CARDINAL, 32, 1, &opacity);
}

void PanelFades::animate(const std::shared_ptr<X11PanelState>& state) {
    const bool known = std::any_of(running_.begin(), running_.end(),
                                   [&](const auto& weak) { return weak.lock() == state; });
    if (!known) {
        running_.push_back(state);
    }
    if (animation_.isActive()) {
        return;
    }
    const double rate = refreshRate_ ? refreshRate_() : 0.0;
    animation_ = loop_.schedule(1.0 / frameRateFor(rate), 0, true,
                                [this, alive = std::weak_ptr<bool>(alive_)] {
                                    if (!alive.expired()) {
                                        tick();
                                    }
                                });
    tick();
}

void PanelFades::tick() {
    // Taken before showNow reads the clock again, so a fade found over at this time has already
    // been written with an alpha at least as late.
    const Seconds now = loop_.uptime();
    std::erase_if(running_, [&](const auto& weak) {
        const auto state = weak.lock();
        if (!state) {
            return true;
        }
        showNow(*state);
        return !state->fade.runningAt(now);
    });
    xcb_flush(connection_);
    if (running_.empty()) {
        animation_.cancel();
    }
}

void PanelFades::keepCompletion(Seconds delay, std::function<void()> completion) {
    completions_.runAfter(delay, std::move(completion));
}

} // namespace lumenveil
