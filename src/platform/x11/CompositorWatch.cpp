#include "platform/x11/CompositorWatch.h"

#include "platform/x11/Atoms.h"
#include "platform/x11/Xcb.h"

#include <string>
#include <xcb/xfixes.h>

namespace lumenveil {

CompositorWatch::CompositorWatch(xcb_connection_t* connection, xcb_window_t root, int screenNumber)
    : connection_(connection) {
    if (!connection_) {
        return;
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(screenNumber);
    selection_ = xcb::internAtom(connection_, name);
    const auto* extension = xcb_get_extension_data(connection_, &xcb_xfixes_id);
    if (extension && extension->present) {
        // XFixes expects a client to state its version before its other requests.
        xcb::Reply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
            connection_, xcb_xfixes_query_version(connection_, 5, 0), nullptr));
        if (version) {
            firstEvent_ = extension->first_event;
            // Subscribing comes before readOwner, so a change between the two still arrives as an
            // event.
            xcb_xfixes_select_selection_input(
                connection_, root, selection_,
                XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                    XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                    XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            xcb_flush(connection_);
            watching_ = true;
        }
    }
    readOwner();
}

void CompositorWatch::readOwner() {
    xcb::Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, selection_), nullptr));
    owner_ = owner ? owner->owner : xcb_window_t{XCB_WINDOW_NONE};
    available_ = owner_ != XCB_WINDOW_NONE;
}

void CompositorWatch::handleEvent(const xcb_generic_event_t* event) {
    if (!watching_ || (event->response_type & 0x7f) != firstEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
        return;
    }
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    if (notify->selection != selection_) {
        return;
    }
    // Another compositor taking over counts too: it takes the windows there in anew.
    if (notify->owner == owner_) {
        return;
    }
    owner_ = notify->owner;
    available_ = owner_ != XCB_WINDOW_NONE;
    observers_.call();
}

Registration CompositorWatch::observe(std::function<void()> handler) {
    return observers_.add(std::move(handler));
}

} // namespace lumenveil
