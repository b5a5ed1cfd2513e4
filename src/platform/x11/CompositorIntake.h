#pragma once

#include "base/Registration.h"
#include "platform/MainLoop.h"
#include "platform/x11/X11PanelState.h"

#include <functional>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace lumenveil {

// Whether the compositor has taken each panel window in. Once it has, it follows the window's
// property changes, and the server lists PropertyChange among the event masks clients selected
// on it (the panel's own connection selects StructureNotify alone). marco's compositor takes a
// window in when it is made, counts it fully opaque and reads _NET_WM_WINDOW_OPACITY only when
// told of a change: an opacity written before a busy compositor got to the window never reaches
// it. No event tells of another client's selection, so the server is asked on a timer while some
// panel waits, at once and then less and less often.
class CompositorIntake {
public:
    // `heldBack` runs once a panel to be shown has waited a few seconds to be taken in, once
    // for each compositor: what it shows meanwhile is nothing.
    CompositorIntake(xcb_connection_t* connection, MainLoop& loop, std::function<void()> heldBack);

    // Watches the panel's window until another client follows its properties, then sets
    // `followed` and runs `takenIn`. Watching again (a window made again, another compositor)
    // starts over.
    void watch(const std::shared_ptr<X11PanelState>& state);
    // No compositor runs: nothing is waited for.
    void forgetAll();

private:
    void poll();
    void scheduleNext();

    struct Waiting {
        std::weak_ptr<X11PanelState> state;
        Seconds since = 0;
    };

    xcb_connection_t* connection_;
    MainLoop& loop_;
    std::function<void()> heldBack_;
    bool toldHeldBack_ = false;
    std::vector<Waiting> waiting_;
    Seconds delay_ = 0;
    Registration timer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lumenveil
