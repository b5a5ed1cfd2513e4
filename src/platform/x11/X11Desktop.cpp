/*
 * Turns the root's structure notifications into one common change record and replays it on a kept
 * bottom-to-top list of windows, so that reading the order seldom needs a query. children() fills
 * the list when it is not current; handleEvent() then filters events by parent window and sequence
 * number before apply() edits the list. An edit that cannot be placed, or a call to restacked(),
 * marks the list stale, and the next children() call queries again. The query and the events must
 * share one connection, because their sequence numbers are compared.
 */
#include "platform/x11/X11Desktop.h"

#include "platform/x11/Xcb.h"

#include <algorithm>

namespace lumenveil {

std::optional<X11Desktop::RootChange> X11Desktop::rootChange(const xcb_generic_event_t* event) {
    // The top bit only marks an event that a client sent with SendEvent, so it is masked off
    // before the type is compared.
    switch (event->response_type & 0x7F) {
    case XCB_CREATE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_create_notify_event_t*>(event);
        return RootChange{RootChange::Kind::created, e->parent, e->window, e->parent};
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        // Here `event` is the window the notification was selected on. It can be the destroyed
        // window itself rather than its parent, and handleEvent() drops such reports by comparing
        // it with the root.
        return RootChange{RootChange::Kind::destroyed, e->event, e->window};
    }
    case XCB_REPARENT_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        return RootChange{RootChange::Kind::reparented, e->event, e->window, e->parent};
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        return RootChange{RootChange::Kind::restacked, e->event, e->window, XCB_WINDOW_NONE,
                          e->above_sibling};
    }
    case XCB_CIRCULATE_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_circulate_notify_event_t*>(event);
        return RootChange{
            RootChange::Kind::circulated, e->event, e->window, XCB_WINDOW_NONE, XCB_WINDOW_NONE,
            e->place == XCB_PLACE_ON_TOP};
    }
    default:
        return std::nullopt;
    }
}

X11Desktop::X11Desktop(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection)
    , root_(root) {}

// Events that arrive while not following are dropped, so a list from before the switch cannot be
// carried on and is read anew.
void X11Desktop::setFollowing(bool on) {
    following_ = on;
    current_ = false;
}

// The reference is to the kept list itself, which later events and reads change in place. When not
// following, current_ stays false and each call costs a round trip.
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
    // The sequence number of the query marks the point in the event stream that the list stands
    // for; handleEvent() skips what came before it.
    readSequence_ = cookie.sequence;
    // A failed query leaves an empty list that is not current, so the next call tries again.
    current_ = following_ && tree;
}

void X11Desktop::erase(xcb_window_t window) {
    std::erase(children_, window);
}

// The window is taken out first so that the sibling's position is looked up in the final list:
// with A, B, C, placing A above C gives B, C and then B, C, A. When the result is false the window
// is already gone from the list, so the caller must mark it stale.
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
    const auto change = rootChange(event);
    if (!following_ || !change || change->reportedOn != root_) {
        return false;
    }
    if (current_) {
        // Already in the last reading; the difference is taken so that the sequence may wrap.
        if (static_cast<std::int32_t>(event->full_sequence - readSequence_) < 0 ||
            !apply(*change)) {
            return false;
        }
    }
    // Until the next reading, every change of the root's children may have restacked.
    if (!own_.contains(change->window)) {
        ++othersRestacked_;
    }
    return true;
}

bool X11Desktop::apply(const RootChange& change) {
    const xcb_window_t window = change.window;
    const auto at = std::find(children_.begin(), children_.end(), window);
    switch (change.kind) {
    case RootChange::Kind::created:
    case RootChange::Kind::reparented:
        // A created or reparented window goes on top of its new siblings. Erasing it first keeps
        // it from being listed twice, and a window reparented away from the root is just removed.
        erase(window);
        if (change.parent == root_) {
            children_.push_back(window);
        }
        return true;
    case RootChange::Kind::destroyed: {
        // Taken before erase(), which invalidates the iterator.
        const bool listed = at != children_.end();
        erase(window);
        return listed;
    }
    case RootChange::Kind::restacked:
        // Moves and resizes keep their place: the common case changes nothing.
        if (at != children_.end() && (at == children_.begin() ? change.sibling == XCB_WINDOW_NONE
                                                              : *(at - 1) == change.sibling)) {
            return false;
        }
        // With A, B, C, a report that C now sits above A gives A, C, B.
        if (!placeAbove(window, change.sibling)) {
            // A sibling we never heard of: the next read asks the server.
            current_ = false;
        }
        return true;
    case RootChange::Kind::circulated:
        erase(window);
        children_.insert(change.onTop ? children_.end() : children_.begin(), window);
        return true;
    }
    return false;
}

} // namespace lumenveil
