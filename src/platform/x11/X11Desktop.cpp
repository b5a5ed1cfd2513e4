#include "platform/x11/X11Desktop.h"

#include "platform/x11/Xcb.h"

#include <algorithm>

namespace lumenveil {

X11Desktop::X11Desktop(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection)
    , root_(root) {}

void X11Desktop::setFollowing(bool on) {
    following_ = on;
    current_ = false;
}

const std::vector<xcb_window_t>& X11Desktop::children() {
    if (!current_) {
        read();
    }
    return children_;
}

void X11Desktop::read() {
    const auto cookie = xcb_query_tree(connection_, root_);
    xcb::Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection_, cookie, nullptr));
    ++reads_;
    children_.clear();
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        children_.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
    readSequence_ = cookie.sequence;
    current_ = following_ && tree;
}

bool X11Desktop::stackingMayHaveChanged(const xcb_generic_event_t* event) {
    xcb_window_t parent = XCB_WINDOW_NONE;
    xcb_window_t window = XCB_WINDOW_NONE;
    switch (event->response_type & 0x7F) {
    case XCB_CREATE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_create_notify_event_t*>(event);
        parent = e->parent;
        window = e->window;
        break;
    }
    case XCB_DESTROY_NOTIFY:
    case XCB_REPARENT_NOTIFY:
    case XCB_CONFIGURE_NOTIFY:
    case XCB_CIRCULATE_NOTIFY: {
        // Each of these begins with the window the event was reported on, then the window.
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        parent = e->event;
        window = e->window;
        break;
    }
    default:
        return false;
    }
    if (parent != root_ || own_.contains(window)) {
        return false;
    }
    ++othersRestacked_;
    return true;
}

void X11Desktop::erase(xcb_window_t window) {
    std::erase(children_, window);
}

bool X11Desktop::placeAbove(xcb_window_t window, xcb_window_t sibling) {
    erase(window);
    if (sibling == XCB_WINDOW_NONE) {
        children_.insert(children_.begin(), window);
        return true;
    }
    const auto below = std::find(children_.begin(), children_.end(), sibling);
    if (below == children_.end()) {
        return false;
    }
    children_.insert(below + 1, window);
    return true;
}

void X11Desktop::restacked() {
    // Notifications already on their way were made before our moves: laid over an order that
    // has them, they would put windows in the wrong place. The next reading starts afresh.
    current_ = false;
}

bool X11Desktop::handleEvent(const xcb_generic_event_t* event) {
    if (!following_) {
        return false;
    }
    if (!current_) {
        // Until the next reading every change of the root's children may have restacked.
        return stackingMayHaveChanged(event);
    }
    // Already in the last reading; the difference is taken so that the sequence may wrap.
    if (static_cast<std::int32_t>(event->full_sequence - readSequence_) < 0) {
        return false;
    }
    const auto type = event->response_type & 0x7F;
    if (type == XCB_CONFIGURE_NOTIFY) {
        // Moves and resizes keep their place: the common case is answered without a copy.
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        const auto at = std::find(children_.begin(), children_.end(), e->window);
        if (e->event != root_ ||
            (at != children_.end() && (at == children_.begin() ? e->above_sibling == XCB_WINDOW_NONE
                                                               : *(at - 1) == e->above_sibling))) {
            return false;
        }
    }
    const std::vector<xcb_window_t> before = children_;
    bool known = true;
    xcb_window_t window = XCB_WINDOW_NONE;
    switch (type) {
    case XCB_CREATE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_create_notify_event_t*>(event);
        window = e->window;
        if (e->parent == root_) {
            erase(e->window);
            children_.push_back(e->window);
        }
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        window = e->window;
        if (e->event == root_) {
            erase(e->window);
        }
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        window = e->window;
        if (e->event == root_) {
            erase(e->window);
            if (e->parent == root_) {
                children_.push_back(e->window);
            }
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        window = e->window;
        if (e->event == root_) {
            known = placeAbove(e->window, e->above_sibling);
        }
        break;
    }
    case XCB_CIRCULATE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_circulate_notify_event_t*>(event);
        window = e->window;
        if (e->event == root_) {
            erase(e->window);
            if (e->place == XCB_PLACE_ON_TOP) {
                children_.push_back(e->window);
            } else {
                children_.insert(children_.begin(), e->window);
            }
        }
        break;
    }
    default:
        return false;
    }
    if (!known) {
        // A sibling we never heard of: the next read asks the server.
        current_ = false;
    } else if (children_ == before) {
        return false;
    }
    if (!own_.contains(window)) {
        ++othersRestacked_;
    }
    return true;
}

} // namespace lumenveil
