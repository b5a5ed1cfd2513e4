#include "platform/x11/CompositorIntake.h"

#include "platform/x11/Xcb.h"

#include <algorithm>
#include <cstdlib>

namespace lumenveil {
namespace {

// An idle compositor takes a new window in before its next frame; a busy one may take seconds,
// and one that never does is asked about once a second.
constexpr Seconds kFirstDelay = 1.0 / 120;
constexpr Seconds kLongestDelay = 1.0;
// Longer than a busy machine keeps a compositor from a new window, as a rule.
constexpr Seconds kHeldBackToldAfter = 3.0;

} // namespace

CompositorIntake::CompositorIntake(xcb_connection_t* connection, MainLoop& loop,
                                   std::function<void()> heldBack)
    : connection_(connection)
    , loop_(loop)
    , heldBack_(std::move(heldBack)) {}

void CompositorIntake::watch(const std::shared_ptr<X11PanelState>& state) {
    state->followed = false;
    const bool known = std::any_of(waiting_.begin(), waiting_.end(),
                                   [&](const Waiting& w) { return w.state.lock() == state; });
    if (!known) {
        waiting_.push_back(Waiting{state, loop_.uptime()});
    }
    // A new window is asked about soon, whatever the others waited.
    delay_ = kFirstDelay;
    scheduleNext();
}

void CompositorIntake::forgetAll() {
    waiting_.clear();
    timer_.cancel();
    toldHeldBack_ = false;
}

void CompositorIntake::scheduleNext() {
    timer_ = loop_.schedule(delay_, 0, false, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) {
            poll();
        }
    });
}

// Every question first, then every answer: one round trip however many panels wait.
void CompositorIntake::poll() {
    struct Asked {
        std::shared_ptr<X11PanelState> state;
        Seconds since;
        xcb_get_window_attributes_cookie_t cookie;
    };
    std::vector<Asked> asked;
    for (const Waiting& w : waiting_) {
        // A panel that is gone (its window with it) has let go of its callback.
        if (const auto state = w.state.lock(); state && state->takenIn) {
            asked.push_back(
                Asked{state, w.since, xcb_get_window_attributes(connection_, state->window)});
        }
    }
    waiting_.clear();
    const Seconds now = loop_.uptime();
    bool heldBack = false;
    std::vector<std::shared_ptr<X11PanelState>> takenIn;
    for (const Asked& a : asked) {
        xcb_generic_error_t* error = nullptr;
        xcb::Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection_, a.cookie, &error));
        std::free(error);
        if (!attributes) {
            // Gone: a window made again is watched anew.
            continue;
        }
        const std::uint32_t others = attributes->all_event_masks & ~attributes->your_event_mask;
        if (others & XCB_EVENT_MASK_PROPERTY_CHANGE) {
            a.state->followed = true;
            takenIn.push_back(a.state);
        } else {
            waiting_.push_back(Waiting{a.state, a.since});
            heldBack = heldBack || (a.state->wantsVisible && !a.state->mapped &&
                                    now - a.since >= kHeldBackToldAfter);
        }
    }
    if (!waiting_.empty()) {
        delay_ = std::min(delay_ * 2, kLongestDelay);
        scheduleNext();
    }
    if (heldBack && !toldHeldBack_ && heldBack_) {
        toldHeldBack_ = true;
        heldBack_();
    }
    // Last: a panel told may watch again.
    for (const auto& state : takenIn) {
        if (state->takenIn) {
            state->takenIn();
        }
    }
}

} // namespace lumenveil
