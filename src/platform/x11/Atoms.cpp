#include "platform/x11/Atoms.h"

#include "platform/x11/Xcb.h"

#include <array>
#include <utility>

namespace lumenveil::xcb {
namespace {

constexpr std::array<std::pair<xcb_atom_t Atoms::*, std::string_view>, 29> kNames{{
    {&Atoms::netClientList, "_NET_CLIENT_LIST"},
    {&Atoms::netClientListStacking, "_NET_CLIENT_LIST_STACKING"},
    {&Atoms::netActiveWindow, "_NET_ACTIVE_WINDOW"},
    {&Atoms::netCurrentDesktop, "_NET_CURRENT_DESKTOP"},
    {&Atoms::netSupportingWmCheck, "_NET_SUPPORTING_WM_CHECK"},
    {&Atoms::netRestackWindow, "_NET_RESTACK_WINDOW"},
    {&Atoms::netWmPid, "_NET_WM_PID"},
    {&Atoms::netWmName, "_NET_WM_NAME"},
    {&Atoms::gtkApplicationId, "_GTK_APPLICATION_ID"},
    {&Atoms::kdeNetWmDesktopFile, "_KDE_NET_WM_DESKTOP_FILE"},
    {&Atoms::netWmState, "_NET_WM_STATE"},
    {&Atoms::netWmStateHidden, "_NET_WM_STATE_HIDDEN"},
    {&Atoms::netWmStateAbove, "_NET_WM_STATE_ABOVE"},
    {&Atoms::netWmStateFullscreen, "_NET_WM_STATE_FULLSCREEN"},
    {&Atoms::netWmStateBelow, "_NET_WM_STATE_BELOW"},
    {&Atoms::netWmStateSkipTaskbar, "_NET_WM_STATE_SKIP_TASKBAR"},
    {&Atoms::netWmStateSkipPager, "_NET_WM_STATE_SKIP_PAGER"},
    {&Atoms::netWmWindowType, "_NET_WM_WINDOW_TYPE"},
    {&Atoms::netWmWindowTypeDock, "_NET_WM_WINDOW_TYPE_DOCK"},
    {&Atoms::netWmWindowTypeDesktop, "_NET_WM_WINDOW_TYPE_DESKTOP"},
    {&Atoms::netWmWindowTypeNotification, "_NET_WM_WINDOW_TYPE_NOTIFICATION"},
    {&Atoms::netWmWindowOpacity, "_NET_WM_WINDOW_OPACITY"},
    {&Atoms::netWmDesktop, "_NET_WM_DESKTOP"},
    {&Atoms::netFrameExtents, "_NET_FRAME_EXTENTS"},
    {&Atoms::gtkFrameExtents, "_GTK_FRAME_EXTENTS"},
    {&Atoms::comptonShadow, "_COMPTON_SHADOW"},
    {&Atoms::kdeNetWmBlurBehindRegion, "_KDE_NET_WM_BLUR_BEHIND_REGION"},
    {&Atoms::xrootpmapId, "_XROOTPMAP_ID"},
    {&Atoms::esetrootPmapId, "ESETROOT_PMAP_ID"},
}};

// The 0 asks the server to create the atom if nobody has yet. The length is sent explicitly, so
// the name needs no terminator.
xcb_intern_atom_cookie_t request(xcb_connection_t* connection, std::string_view name) {
    return xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data());
}

// A failed request yields no reply and so becomes XCB_ATOM_NONE.
xcb_atom_t take(xcb_connection_t* connection, xcb_intern_atom_cookie_t cookie) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

} // namespace

Atoms Atoms::intern(xcb_connection_t* connection) {
    std::array<xcb_intern_atom_cookie_t, kNames.size()> cookies{};
    // All requests leave before the first reply is awaited; waiting inside this loop would cost a
    // round trip per name.
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        cookies[i] = request(connection, kNames[i].second);
    }
    Atoms atoms;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        atoms.*kNames[i].first = take(connection, cookies[i]);
    }
    return atoms;
}

xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name) {
    return take(connection, request(connection, name));
}

} // namespace lumenveil::xcb
