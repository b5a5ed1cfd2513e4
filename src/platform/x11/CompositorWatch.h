#pragma once

#include "platform/HandlerRegistry.h"

#include <functional>
#include <xcb/xcb.h>

namespace lumenveil {

// Whether a compositing manager runs: translucent panels without one would paint their
// colours opaque, so they are shown only while one does. The manager's selection
// (_NET_WM_CM_S<screen>) is watched through XFixes, so starting or quitting it is noticed.
class CompositorWatch {
public:
    CompositorWatch(xcb_connection_t* connection, xcb_window_t root, int screenNumber);

    bool available() const { return available_; }
    // Feed every event of the connection here.
    void handleEvent(const xcb_generic_event_t* event);
    // The handler runs when the compositor comes, goes or is replaced by another.
    Registration observe(std::function<void()> handler);

private:
    void readOwner();

    xcb_connection_t* connection_;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    std::uint8_t firstEvent_ = 0;
    bool watching_ = false;
    bool available_ = false;
    xcb_window_t owner_ = XCB_WINDOW_NONE;
    HandlerRegistry<std::function<void()>> observers_;
};

} // namespace lumenveil
