#pragma once

#include <string_view>
#include <xcb/xcb.h>

namespace lumenveil::xcb {

// Every atom the program speaks, by name. Interned once, in one round trip, by the platform;
// atoms belong to the server, so the values hold on every connection to it.
struct Atoms {
    // The window manager's lists and state, on the root.
    xcb_atom_t netClientList = XCB_ATOM_NONE;
    xcb_atom_t netClientListStacking = XCB_ATOM_NONE;
    xcb_atom_t netActiveWindow = XCB_ATOM_NONE;
    xcb_atom_t netCurrentDesktop = XCB_ATOM_NONE;
    xcb_atom_t netSupportingWmCheck = XCB_ATOM_NONE;
    xcb_atom_t netRestackWindow = XCB_ATOM_NONE;
    // What a client window says about itself.
    xcb_atom_t netWmPid = XCB_ATOM_NONE;
    xcb_atom_t netWmName = XCB_ATOM_NONE;
    xcb_atom_t gtkApplicationId = XCB_ATOM_NONE;
    xcb_atom_t kdeNetWmDesktopFile = XCB_ATOM_NONE;
    xcb_atom_t netWmState = XCB_ATOM_NONE;
    xcb_atom_t netWmStateHidden = XCB_ATOM_NONE;
    xcb_atom_t netWmStateAbove = XCB_ATOM_NONE;
    xcb_atom_t netWmStateFullscreen = XCB_ATOM_NONE;
    xcb_atom_t netWmStateBelow = XCB_ATOM_NONE;
    xcb_atom_t netWmStateSkipTaskbar = XCB_ATOM_NONE;
    xcb_atom_t netWmStateSkipPager = XCB_ATOM_NONE;
    xcb_atom_t netWmWindowType = XCB_ATOM_NONE;
    xcb_atom_t netWmWindowTypeDock = XCB_ATOM_NONE;
    xcb_atom_t netWmWindowTypeDesktop = XCB_ATOM_NONE;
    xcb_atom_t netWmWindowTypeNotification = XCB_ATOM_NONE;
    xcb_atom_t netWmWindowOpacity = XCB_ATOM_NONE;
    xcb_atom_t netWmDesktop = XCB_ATOM_NONE;
    xcb_atom_t netFrameExtents = XCB_ATOM_NONE;
    xcb_atom_t gtkFrameExtents = XCB_ATOM_NONE;
    // What the panels tell compositors.
    xcb_atom_t comptonShadow = XCB_ATOM_NONE;
    xcb_atom_t kdeNetWmBlurBehindRegion = XCB_ATOM_NONE;
    // The desktop picture that setters such as feh and nitrogen leave on the root.
    xcb_atom_t xrootpmapId = XCB_ATOM_NONE;
    xcb_atom_t esetrootPmapId = XCB_ATOM_NONE;

    static Atoms intern(xcb_connection_t* connection);
};

// One atom whose name is only known at run time (a screen's compositor selection); none when
// the server does not answer.
xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name);

} // namespace lumenveil::xcb
