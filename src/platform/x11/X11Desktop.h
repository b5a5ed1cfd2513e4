#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>
#include <xcb/xcb.h>

namespace lumenveil {

// The X desktop as one connection's events keep it: the root's children in the server's
// stacking order, and which of them are the program's own panels. The window list ranks the
// managed windows by it and the panel factory stacks the panels in it. While following, the
// order is read from the server once and then kept from the root's structure events, so a raise
// costs no round trip; otherwise every read asks the server.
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

    // We moved windows in the stacking (on another connection, whose order against these
    // events is unknown): the next read asks the server once.
    void restacked();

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
    // Lays the change over the kept order; false when the order stays as it was.
    bool apply(const RootChange& change);
    void erase(xcb_window_t window);
    // Puts the window right above the sibling (at the bottom when the sibling is none); false
    // when the sibling is unknown.
    bool placeAbove(xcb_window_t window, xcb_window_t sibling);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    std::vector<xcb_window_t> children_;
    std::unordered_set<xcb_window_t> own_;
    bool following_ = false;
    bool current_ = false;
    // Events the server sent before the last reading are in it already.
    std::uint32_t readSequence_ = 0;
    int reads_ = 0;
    std::uint64_t othersRestacked_ = 0;
};

} // namespace lumenveil
