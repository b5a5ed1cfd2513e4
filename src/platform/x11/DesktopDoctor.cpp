/*
 * Asks the X server a series of questions and turns the answers into report entries with a state,
 * a detail and advice. desktopChecks opens a connection, finds the root of the default screen,
 * runs the checks in report order and disconnects. The checks block on their replies and keep
 * nothing between calls. Most of them rest on selectionOwner, since a running compositor, tray or
 * instance of the program shows itself by owning a selection named after the screen number.
 */
#include "platform/x11/DesktopDoctor.h"

#include "platform/x11/Atoms.h"
#include "platform/x11/PanelStacking.h"
#include "platform/x11/Xcb.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace lumenveil {
namespace {

using State = DoctorCheck::State;

// A failed reply and an unowned selection both give XCB_WINDOW_NONE, so callers can't tell them
// apart. The name is interned on each call, which makes this two round trips.
xcb_window_t selectionOwner(xcb_connection_t* c, const std::string& name) {
    xcb::Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        c, xcb_get_selection_owner(c, xcb::internAtom(c, name)), nullptr));
    return owner ? owner->owner : xcb_window_t{XCB_WINDOW_NONE};
}

DoctorCheck extensionsCheck(xcb_connection_t* c) {
    DoctorCheck check{"X extensions", State::ok, "", ""};
    std::string missing;
    for (const char* name :
         {"Composite", "SHAPE", "RANDR", "XInputExtension", "XFIXES", "XKEYBOARD"}) {
        xcb::Reply<xcb_query_extension_reply_t> reply(xcb_query_extension_reply(
            c, xcb_query_extension(c, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr));
        // An unanswered query counts as a missing extension. With SHAPE and RANDR absent the
        // detail reads "missing: SHAPE, RANDR".
        if (!reply || !reply->present) {
            missing += (missing.empty() ? "" : ", ") + std::string(name);
        }
    }
    if (missing.empty()) {
        check.detail = "Composite, Shape, RandR, XInput, XFixes and XKB are there";
    } else {
        check.state = State::failed;
        check.detail = "missing: " + missing;
        check.advice = "Start the X server with these extensions (Xorg has them all by default).";
    }
    return check;
}

// The selection owner's name; a window manager that composites by itself (mutter, marco,
// metacity, muffin) leaves its owner window unnamed, and is named by its check window when the
// two windows are one client's.
std::string compositorName(xcb_connection_t* c, xcb_window_t owner, xcb_window_t root) {
    if (std::string name = xcb::windowName(c, owner); !name.empty()) {
        return name;
    }
    const xcb_window_t wm = xcb::windowManagerWindow(c, root);
    // The server gives each client its own high bits for resource ids and leaves the mask's bits
    // to the client. With a mask of 0x001fffff, windows 0x02400003 and 0x0240000a both reduce to
    // 0x02400000 and so belong to one client. Without this test, a separate compositor with an
    // unnamed window would be reported under the window manager's name.
    const std::uint32_t clientBits = ~xcb_get_setup(c)->resource_id_mask;
    if (wm != XCB_WINDOW_NONE && (wm & clientBits) == (owner & clientBits)) {
        if (std::string name = xcb::windowName(c, wm); !name.empty()) {
            // The closing comma fits the caller's sentence, which goes on with " owns
            // _NET_WM_CM_S0".
            return name + ", the window manager,";
        }
    }
    return "one without a name";
}

DoctorCheck compositorCheck(xcb_connection_t* c, int screen, xcb_window_t root) {
    const xcb_window_t owner = selectionOwner(c, "_NET_WM_CM_S" + std::to_string(screen));
    if (owner == XCB_WINDOW_NONE) {
        return {"compositing manager", State::failed, "none is running, so no overlay is shown",
                "Start one, such as picom (picom --backend xrender &), or switch on your window "
                "manager's compositor."};
    }
    const std::string name = compositorName(c, owner, root);
    DoctorCheck check{"compositing manager", State::ok,
                      name + " owns _NET_WM_CM_S" + std::to_string(screen), ""};
    // The search is case-sensitive, hence the two spellings. It also matches the longer text that
    // compositorName builds from the window manager's name.
    const bool kwin =
        name.find("KWin") != std::string::npos || name.find("kwin") != std::string::npos;
    if (kwin) {
        check.detail += "; it blurs behind the blur panel by itself";
    } else {
        // This is a warning even when the compositor is already set up to blur, because nothing
        // here reads its configuration.
        check.state = State::warning;
        check.detail += "; Blur background needs it to blur the window class lumenveil-blur";
        check.advice = "For picom: blur-background = true; and blur-background-exclude = [ "
                       "\"class_g != 'lumenveil-blur'\" ]; (see the README). Without it the "
                       "panel is a dark frosted tint.";
    }
    return check;
}

DoctorCheck windowManagerCheck(xcb_connection_t* c, xcb_window_t root) {
    const xcb::Atoms atoms = xcb::Atoms::intern(c);
    const xcb_window_t wm = xcb::windowManagerWindow(c, root);
    if (wm == XCB_WINDOW_NONE) {
        return {"window manager", State::failed, "no EWMH window manager is running",
                "Start one (openbox, xfwm4, i3, KWin, Mutter…); the program follows the windows "
                "through the lists it keeps."};
    }
    // _NET_SUPPORTED has no field in Atoms, so it is interned here. If the property can't be read
    // the list is empty, and all four names below are reported as missing.
    const auto supported = xcb::readProperty(c, root, xcb::internAtom(c, "_NET_SUPPORTED"));
    const auto listed = supported ? supported->cardinals() : std::vector<std::uint32_t>{};
    std::string missing;
    for (const auto& [atom, label] :
         {std::pair{atoms.netClientListStacking, "_NET_CLIENT_LIST_STACKING"},
          std::pair{atoms.netActiveWindow, "_NET_ACTIVE_WINDOW"},
          std::pair{atoms.netFrameExtents, "_NET_FRAME_EXTENTS"},
          std::pair{atoms.netWmState, "_NET_WM_STATE"}}) {
        if (std::find(listed.begin(), listed.end(), atom) == listed.end()) {
            missing += (missing.empty() ? "" : ", ") + std::string(label);
        }
    }
    // The name may be empty. bottomPanelRule gets it as it is, while "unnamed" goes only into the
    // text for people.
    std::string name = xcb::windowName(c, wm);
    DoctorCheck result{"window manager", State::ok, (name.empty() ? "unnamed" : name), ""};
    // Which of the two ways of keeping bottom panels under the windows applies here.
    result.detail += " (" + stacking::bottomPanelRule(name) + ")";
    // Both branches continue the sentence begun in the detail, so their texts start with a space.
    if (missing.empty()) {
        result.detail += " and supports what the window list reads";
    } else {
        // The program copes (the root's stacking, the reparenting frame), so it is not fatal.
        result.state = State::warning;
        result.detail += " does not announce " + missing;
        result.advice = "The program falls back on the X stacking and the frames; report a "
                        "wrong sharp window with the window manager's name.";
    }
    return result;
}

// The state is ok either way: this entry informs and can't fail the report.
DoctorCheck runningCheck(xcb_connection_t* c, int screen) {
    const bool running =
        selectionOwner(c, "_LUMENVEIL_S" + std::to_string(screen)) != XCB_WINDOW_NONE;
    return {"running", State::ok,
            running ? "lumenveil runs on this display (starting it again opens its settings)"
                    : "lumenveil does not run on this display yet",
            ""};
}

} // namespace

std::vector<DoctorCheck> desktopChecks() {
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    const char* display = std::getenv("DISPLAY");
    const std::string displayName = display ? display : "";
    // xcb_connect returns an object even when it fails, so the error has to be asked for and the
    // object still disconnected. No other check runs then, as each needs a working connection.
    if (!c || xcb_connection_has_error(c)) {
        if (c) {
            xcb_disconnect(c);
        }
        return {{"X display", State::failed, "cannot open \"" + displayName + "\"",
                 "Run it in an X session (or under XWayland), with DISPLAY set."}};
    }
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(c));
    // xcb_connect stored the screen number from DISPLAY. The roots form a list that can only be
    // walked: for ":0.1" the screen is 1 and one step reaches the second root.
    for (int i = 0; i < screen && roots.rem; ++i) {
        xcb_screen_next(&roots);
    }
    // A braced list is evaluated from left to right, so the checks run in the order they are
    // reported. The connection must stay open until all of them are done.
    std::vector<DoctorCheck> checks{{"X display", State::ok, displayName, ""},
                                    extensionsCheck(c),
                                    compositorCheck(c, screen, roots.data->root),
                                    windowManagerCheck(c, roots.data->root),
                                    runningCheck(c, screen)};
    xcb_disconnect(c);
    return checks;
}

bool xembedTrayRuns() {
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    // The order of the conditions matters: the selection is asked for only on a working
    // connection, and a failed one gives false.
    const bool runs =
        c && !xcb_connection_has_error(c) &&
        selectionOwner(c, "_NET_SYSTEM_TRAY_S" + std::to_string(screen)) != XCB_WINDOW_NONE;
    if (c) {
        xcb_disconnect(c);
    }
    return runs;
}

} // namespace lumenveil
