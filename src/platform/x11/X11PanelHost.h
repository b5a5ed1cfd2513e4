#pragma once

#include "base/Geometry.h"
#include "platform/MainLoop.h"
#include "platform/x11/Atoms.h"
#include "platform/x11/CompositorIntake.h"
#include "platform/x11/PanelFades.h"
#include "platform/x11/PictureSender.h"
#include "platform/x11/X11PanelState.h"

#include <cstdint>
#include <xcb/xcb.h>

namespace lumenveil {

// What every panel of one factory draws with; fixed while the factory lives.
struct X11PanelTools {
    xcb_connection_t* connection;
    xcb_window_t root;
    xcb_visualid_t visual;
    xcb_colormap_t colormap;
    const xcb::Atoms& atoms;
    MainLoop& loop;
    PanelFades& fades;
    PictureSender& pictures;
    CompositorIntake& intake;
};

// What a panel asks of the factory that made it: the one way between the two.
class X11PanelHost {
public:
    virtual ~X11PanelHost() = default;
    virtual const X11PanelTools& tools() const = 0;
    virtual bool compositing() const = 0;
    // Whether the panel may be mapped now: a compositor runs, and one that counts a window it
    // has not taken in fully opaque (marco's) has taken it in.
    virtual bool mayMap(const X11PanelState& state) = 0;
    // Whether the compositor repaints a shaped window only when its extents change (marco).
    virtual bool compositorMissesShapeChanges() = 0;
    // Screen coordinates (the core's) to root ones.
    virtual Rect toRoot(const Rect& screenRect) const = 0;
    // The panel made its window (again): it is ours, never another program's.
    virtual void windowMade(X11PanelState& state) = 0;
    // Shows a panel: stacked in place while still unmapped (a new window appears on top of
    // everything, and a bottom panel there would darken the whole screen for a frame), or
    // handed to the window manager where it keeps bottom panels.
    virtual void mapPanel(X11PanelState& state) = 0;
    virtual void scheduleRestack() = 0;
    // One flush per turn of the loop for everything the panels asked of the server.
    virtual void requestFlush() = 0;
    // Later requests to be shown stack higher among equals.
    virtual std::uint64_t nextSerial() = 0;
    virtual void panelGone(const X11PanelState& state) = 0;
};

} // namespace lumenveil
