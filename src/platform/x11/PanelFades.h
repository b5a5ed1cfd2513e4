#pragma once

#include "base/Registration.h"
#include "platform/MainLoop.h"
#include "platform/x11/Atoms.h"
#include "platform/x11/X11PanelState.h"

#include <functional>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace lumenveil {

// Panel alpha as the compositor's opacity property: set at once, or eased at the display's
// rate (the compositor draws each change at its next frame), with each fade's completion run
// when its time is up.
class PanelFades {
public:
    // The display's refresh rate in hertz, 0 when unknown.
    using RefreshRate = std::function<double()>;

    PanelFades(xcb_connection_t* connection, const xcb::Atoms& atoms, MainLoop& loop,
               RefreshRate refreshRate);

    // Sets the opacity the alpha asks for now, when it is not the one shown already.
    void showNow(X11PanelState& state);
    // Steps the panel's fade until it is over.
    void animate(const std::shared_ptr<X11PanelState>& state);
    // The completion runs when the time is up, even when a newer fade took over.
    void keepCompletion(Seconds delay, std::function<void()> completion);

private:
    void tick();

    xcb_connection_t* connection_;
    const xcb::Atoms& atoms_;
    MainLoop& loop_;
    RefreshRate refreshRate_;
    std::vector<std::weak_ptr<X11PanelState>> running_;
    DelayedTasks completions_;
    Registration animation_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lumenveil
