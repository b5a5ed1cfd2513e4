#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

namespace lumenveil {

// One program per X display, as window managers and trays keep one per screen: the first
// start owns the selection _LUMENVEIL_S<screen>; a later start hands its request over to the
// owner in a client message and ends. The owner's selection goes with its connection, so a
// crashed program never blocks the next start.
class SingleInstance {
public:
    // What a later start asks of the running program: its page code (see the command line's
    // tabs; 0 when it named none).
    using Request = std::uint32_t;

    // Claims the display (its own connection, ahead of the toolkit). When another program owns
    // it already, the request goes there and the result says so.
    static std::unique_ptr<SingleInstance> claim(Request request);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another program runs and took the request.
    bool isFirst() const { return first_; }
    // The connection's descriptor, to watch for requests.
    int fileDescriptor() const;
    // Reads what arrived; the handler runs once per request.
    void readRequests(const std::function<void(Request)>& handler);

private:
    SingleInstance(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t message,
                   bool first);

    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_atom_t message_;
    bool first_;
};

} // namespace lumenveil
