#pragma once

#include "platform/x11/PanelStacking.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <xcb/xcb.h>

namespace lumenveil {

// The X desktop as one connection's events keep it: the root's children in the server's
// stacking order, which of them are the program's own panels, and which frame each client was
// put in. The window list ranks the managed windows by it and the panel factory stacks the
// panels in it. While following, the order is read from the server once and then kept from the
// root's structure events and from our own restacks, so neither a raise nor our own stacking
// costs a round trip; otherwise every read asks the server.
class X11Desktop {
public:
    X11Desktop(xcb_connection_t* connection, xcb_window_t root);
    xcb_window_t root() const { return root_; }

    // Follows the events of a connection that selects SubstructureNotify on the root.
    void setFollowing(bool on);
    // Feed every event of that connection here first; true when the stacking changed.
    bool handleEvent(const xcb_generic_event_t* event);
    // Counts the changes of the stacking that moved other programs' windows (ours the panel
    // factory makes itself): a reader compares it with the count it saw last.
    std::uint64_t othersRestacked() const { return othersRestacked_; }
    // Bottom to top.
    const std::vector<xcb_window_t>& children();

    // Moves one of our own override-redirect panels in the stacking. The request goes out on
    // this connection, so the server's sequence numbers order it against the events, and the
    // kept order takes it at once. An event made before the server did the move is laid
    // under it: the move is laid over the event again, as the server did.
    void restack(const stacking::Move& move);
    // Sends the restacks made so far.
    void flush();
    // The root's child a client was put in, as its reparenting told (a frame's client or a
    // frame's inner window); none when that is not known from the events.
    std::optional<xcb_window_t> frameOf(xcb_window_t client) const;

    // The program's own panel windows: never listed among other programs' windows.
    void addOwn(xcb_window_t window) { own_.insert(window); }
    void removeOwn(xcb_window_t window) { own_.erase(window); }
    bool isOwn(xcb_window_t window) const { return own_.contains(window); }
    const std::unordered_set<xcb_window_t>& own() const { return own_; }

    // How often the order was read from the server (a measure for tests).
    int reads() const { return reads_; }

private:
    // A change of the root's children, as one structure notification tells it.
    struct RootChange {
        enum class Kind { created, destroyed, reparented, restacked, circulated };
        Kind kind;
        // The window whose children the notification is about (the new parent for created).
        xcb_window_t reportedOn = XCB_WINDOW_NONE;
        xcb_window_t window = XCB_WINDOW_NONE;
        // Created and reparented: the new parent.
        xcb_window_t parent = XCB_WINDOW_NONE;
        // Restacked: the sibling now right below it (none: the bottom).
        xcb_window_t sibling = XCB_WINDOW_NONE;
        // Circulated: to the top rather than the bottom.
        bool onTop = false;
    };
    static std::optional<RootChange> rootChange(const xcb_generic_event_t* event);

    void read();
    // Lays the change over the order the events told; false when it stays as it was.
    bool apply(const RootChange& change);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    // The order as the events told it, and with our moves the server may not have done yet.
    std::vector<xcb_window_t> confirmed_;
    std::vector<xcb_window_t> children_;
    std::unordered_set<xcb_window_t> own_;
    bool following_ = false;
    bool current_ = false;
    // Events the server sent before the last reading are in it already.
    std::uint32_t readSequence_ = 0;
    int reads_ = 0;
    // Our restacks the server may not have done yet when the next event was made, oldest first.
    struct PendingMove {
        std::uint32_t sequence = 0;
        stacking::Move move;
    };
    std::vector<PendingMove> pending_;
    // Client to the window it was reparented into, from the root's notifications.
    std::unordered_map<xcb_window_t, xcb_window_t> parents_;
    std::uint64_t othersRestacked_ = 0;
};

} // namespace lumenveil
