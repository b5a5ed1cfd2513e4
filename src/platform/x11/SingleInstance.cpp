#include "platform/x11/SingleInstance.h"

#include "platform/x11/Atoms.h"
#include "platform/x11/Xcb.h"

#include <cstdlib>
#include <string>

namespace lumenveil {
namespace {

xcb_window_t ownerOf(xcb_connection_t* c, xcb_atom_t selection) {
    xcb::Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return owner ? owner->owner : xcb_window_t{XCB_WINDOW_NONE};
}

} // namespace

std::unique_ptr<SingleInstance> SingleInstance::claim(Request request) {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c) {
            xcb_disconnect(c);
        }
        return nullptr;
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    auto roots = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && roots.rem; ++i) {
        xcb_screen_next(&roots);
    }
    const xcb_window_t root = roots.data->root;
    const xcb_atom_t selection = xcb::internAtom(c, "_LUMENVEIL_S" + std::to_string(screenNumber));
    const xcb_atom_t message = xcb::internAtom(c, "_LUMENVEIL_REOPEN");

    const auto handOver = [&](xcb_window_t owner) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = owner;
        event.type = message;
        event.data.data32[0] = request;
        xcb_send_event(c, 0, owner, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        // The request is on its way once the server has answered a later one.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        return std::unique_ptr<SingleInstance>(
            new SingleInstance(c, XCB_WINDOW_NONE, message, false));
    };
    if (const xcb_window_t owner = ownerOf(c, selection); owner != XCB_WINDOW_NONE) {
        return handOver(owner);
    }

    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, window, selection, XCB_CURRENT_TIME);
    // Two starts at the same moment: the one the server names owner is the first, and the
    // other hands its request over.
    if (const xcb_window_t owner = ownerOf(c, selection); owner != window) {
        xcb_destroy_window(c, window);
        return handOver(owner);
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(c, window, message, true));
}

SingleInstance::SingleInstance(xcb_connection_t* connection, xcb_window_t window,
                               xcb_atom_t message, bool first)
    : connection_(connection)
    , window_(window)
    , message_(message)
    , first_(first) {}

SingleInstance::~SingleInstance() {
    xcb_disconnect(connection_);
}

int SingleInstance::fileDescriptor() const {
    return xcb_get_file_descriptor(connection_);
}

void SingleInstance::readRequests(const std::function<void(Request)>& handler) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (message->type == message_ && message->window == window_) {
                handler(message->data.data32[0]);
            }
        }
        std::free(event);
    }
}

} // namespace lumenveil
