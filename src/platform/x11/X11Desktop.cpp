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

void X11Desktop::setFollowing(bool on) {
    following_ = on;
    current_ = false;
    pending_.clear();
    parents_.clear();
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
    confirmed_.clear();
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        confirmed_.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
    children_ = confirmed_;
    readSequence_ = cookie.sequence;
    current_ = following_ && tree;
    // Every move sent so far was done before this reading.
    pending_.clear();
}

namespace {

bool placeAbove(std::vector<xcb_window_t>& order, xcb_window_t window, xcb_window_t sibling) {
    std::erase(order, window);
    if (sibling == XCB_WINDOW_NONE) {
        order.insert(order.begin(), window);
        return true;
    }
    const auto below = std::find(order.begin(), order.end(), sibling);
    if (below == order.end()) {
        return false;
    }
    order.insert(below + 1, window);
    return true;
}

// Lays one of our moves over an order; false when its sibling is unknown.
bool applyMove(std::vector<xcb_window_t>& order, const stacking::Move& move) {
    switch (move.mode) {
    case stacking::Move::Mode::aboveSibling:
        return placeAbove(order, move.window, move.sibling);
    case stacking::Move::Mode::bottom:
        return placeAbove(order, move.window, XCB_WINDOW_NONE);
    case stacking::Move::Mode::top:
        std::erase(order, move.window);
        order.push_back(move.window);
        return true;
    }
    return false;
}

// Differences are taken so that the sequence may wrap.
bool doneBy(std::uint32_t eventSequence, std::uint32_t requestSequence) {
    return static_cast<std::int32_t>(eventSequence - requestSequence) >= 0;
}

} // namespace

void X11Desktop::restack(const stacking::Move& move) {
    xcb_void_cookie_t cookie;
    if (move.mode == stacking::Move::Mode::aboveSibling) {
        const std::uint32_t values[] = {move.sibling, XCB_STACK_MODE_ABOVE};
        cookie =
            xcb_configure_window(connection_, move.window,
                                 XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    } else {
        const std::uint32_t mode =
            move.mode == stacking::Move::Mode::bottom ? XCB_STACK_MODE_BELOW : XCB_STACK_MODE_ABOVE;
        cookie =
            xcb_configure_window(connection_, move.window, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
    }
    if (!current_) {
        return;
    }
    if (applyMove(children_, move)) {
        pending_.push_back({cookie.sequence, move});
    } else {
        // A sibling we never heard of: the next read asks the server.
        current_ = false;
    }
}

void X11Desktop::flush() {
    xcb_flush(connection_);
}

std::optional<xcb_window_t> X11Desktop::frameOf(xcb_window_t client) const {
    const auto found = parents_.find(client);
    if (found == parents_.end()) {
        return std::nullopt;
    }
    // Only a frame that is the root's child is known; a deeper one is asked for.
    if (std::find(children_.begin(), children_.end(), found->second) == children_.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool X11Desktop::handleEvent(const xcb_generic_event_t* event) {
    // This connection configures nothing but our restacks: one the server refused (its sibling
    // gone meanwhile) is not in the stacking the kept order took it into.
    if (event->response_type == 0 &&
        reinterpret_cast<const xcb_generic_error_t*>(event)->major_code == XCB_CONFIGURE_WINDOW) {
        current_ = false;
        return true;
    }
    const auto change = rootChange(event);
    if (!following_ || !change || change->reportedOn != root_) {
        return false;
    }
    if (change->kind == RootChange::Kind::reparented) {
        if (change->parent == root_) {
            parents_.erase(change->window);
        } else {
            parents_[change->window] = change->parent;
        }
    } else if (change->kind == RootChange::Kind::destroyed) {
        parents_.erase(change->window);
    }
    if (current_) {
        // Already in the last reading:
        if (!doneBy(event->full_sequence, readSequence_)) {
            return false;
        }
        // The server did these moves before it made the event: they come first, in the order
        // the events tell.
        bool moved = false;
        while (!pending_.empty() && doneBy(event->full_sequence, pending_.front().sequence)) {
            if (!applyMove(confirmed_, pending_.front().move)) {
                current_ = false;
            }
            pending_.erase(pending_.begin());
            moved = true;
        }
        const bool changed = apply(*change);
        if (changed || moved) {
            // The moves the server did after the event lie over it.
            children_ = confirmed_;
            for (const auto& pending : pending_) {
                if (!applyMove(children_, pending.move)) {
                    current_ = false;
                }
            }
        }
        if (!changed) {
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
    const auto at = std::find(confirmed_.begin(), confirmed_.end(), window);
    switch (change.kind) {
    case RootChange::Kind::created:
    case RootChange::Kind::reparented:
        std::erase(confirmed_, window);
        if (change.parent == root_) {
            confirmed_.push_back(window);
        }
        return true;
    case RootChange::Kind::destroyed: {
        const bool listed = at != confirmed_.end();
        std::erase(confirmed_, window);
        return listed;
    }
    case RootChange::Kind::restacked:
        // Moves and resizes keep their place: the common case changes nothing.
        if (at != confirmed_.end() && (at == confirmed_.begin() ? change.sibling == XCB_WINDOW_NONE
                                                                : *(at - 1) == change.sibling)) {
            return false;
        }
        if (!placeAbove(confirmed_, window, change.sibling)) {
            // A sibling we never heard of: the next read asks the server.
            current_ = false;
        }
        return true;
    case RootChange::Kind::circulated:
        std::erase(confirmed_, window);
        confirmed_.insert(change.onTop ? confirmed_.end() : confirmed_.begin(), window);
        return true;
    }
    return false;
}

} // namespace lumenveil
