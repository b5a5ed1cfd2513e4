#pragma once

#include "base/Registration.h"
#include "platform/MainLoop.h"

#include <functional>
#include <memory>
#include <xcb/xcb.h>

namespace lumenveil {

// A connection of the program's own beside Qt's, and its events read on the main loop.
class XcbEventPump {
public:
    using Handler = std::function<void(const xcb_generic_event_t*)>;

    // Connects to the display DISPLAY names; nothing when that fails.
    static std::unique_ptr<XcbEventPump> connect(MainLoop& loop);
    ~XcbEventPump();
    XcbEventPump(const XcbEventPump&) = delete;
    XcbEventPump& operator=(const XcbEventPump&) = delete;

    xcb_connection_t* connection() const { return connection_; }
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    // Waiting for a reply reads the events that came before it into xcb's queue, where the
    // descriptor no longer announces them: whoever waited asks for them to be handled soon.
    void handleQueuedSoon();

private:
    XcbEventPump(xcb_connection_t* connection, MainLoop& loop);
    void handleAll();

    xcb_connection_t* connection_;
    MainLoop& loop_;
    Handler handler_;
    Registration readable_;
    bool queuedPosted_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lumenveil
