/*
 * Delivers the events of its own connection to one handler on the main loop. A readable descriptor
 * and a task posted by handleQueuedSoon() both lead to handleAll(), which empties the queue and
 * frees each event once the handler returns, so a handler must not keep the pointer.
 */
#include "platform/x11/XcbEventPump.h"

#include "platform/x11/Xcb.h"

#include <cstdlib>

namespace lumenveil {

std::unique_ptr<XcbEventPump> XcbEventPump::connect(MainLoop& loop) {
    xcb_connection_t* connection = xcb::connectAgain();
    return connection ? std::unique_ptr<XcbEventPump>(new XcbEventPump(connection, loop)) : nullptr;
}

XcbEventPump::XcbEventPump(xcb_connection_t* connection, MainLoop& loop)
    : connection_(connection)
    , loop_(loop) {
    readable_ = loop_.watchReadable(xcb_get_file_descriptor(connection_), [this] { handleAll(); });
}

XcbEventPump::~XcbEventPump() {
    // Disconnecting closes the descriptor, so the watch on it has to end first.
    readable_.cancel();
    xcb_disconnect(connection_);
}

void XcbEventPump::handleQueuedSoon() {
    if (queuedPosted_) {
        return;
    }
    queuedPosted_ = true;
    // The task may outlive the pump; alive_ expires with it, and the task then touches nothing.
    loop_.post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) {
            queuedPosted_ = false;
            handleAll();
        }
    });
}

void XcbEventPump::handleAll() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if (handler_) {
            handler_(event);
        }
        std::free(event);
    }
}

} // namespace lumenveil
