#pragma once

#include "platform/MainLoop.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <xcb/xcb.h>

namespace lumenveil {

// One program per X display, as window managers and trays keep one per screen: the first
// start owns the selection _LUMENVEIL_S<screen>; a later start hands its request over to the
// owner in a client message and ends. The owner's selection goes with its connection, so a
// crashed program never blocks the next start.
//
// Any client may take a selection, so neither side trusts the selection alone: the owner
// takes it back when another client takes it, and a later start hands its request only to a
// window that carries our mark (_LUMENVEIL_PID, the pid the server knows its maker by).
class SingleInstance {
public:
    // What a later start asks of the running program: two words its command line makes.
    using Request = std::array<std::uint32_t, 2>;
    using Warn = std::function<void(const std::string&)>;

    // However fast requests arrive, the running program answers one at most this often.
    static constexpr Seconds kRequestInterval = 0.25;
    // Events read in one turn of the loop; the rest wait for the next turn.
    static constexpr int kEventsPerTurn = 64;

    // Claims the display (its own connection, ahead of the toolkit). When our program owns it
    // already, the request goes there and the result says so. When another client holds it, the
    // running program (if any) gets `waitForOwner` to take it back; then this start takes it.
    static std::unique_ptr<SingleInstance> claim(Request request, Warn warn,
                                                 Seconds waitForOwner = 1.0);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another program runs and took the request.
    bool isFirst() const { return first_; }
    // From now on requests reach the handler on the loop, and a stolen selection is taken back.
    void listen(MainLoop& loop, std::function<void(Request)> handler);

private:
    SingleInstance(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t selection,
                   xcb_atom_t message, bool first, Warn warn);

    // Reads one turn's worth of events; reading goes on in a later turn when more may wait.
    void readEvents();
    void takeSelectionBack();
    void deliverLater();

    xcb_connection_t* connection_;
    xcb_window_t window_;
    xcb_atom_t selection_;
    xcb_atom_t message_;
    bool first_;
    Warn warn_;
    bool theftReported_ = false;

    MainLoop* loop_ = nullptr;
    std::function<void(Request)> handler_;
    Registration watch_;
    // One request waits at a time: later ones replace it.
    std::optional<Request> pending_;
    Registration delivery_;
    Seconds lastDelivered_ = -kRequestInterval;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace lumenveil
