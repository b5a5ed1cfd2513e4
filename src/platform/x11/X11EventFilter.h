#pragma once

#include "platform/HandlerRegistry.h"

#include <QAbstractNativeEventFilter>
#include <functional>
#include <xcb/xcb.h>

namespace lumenveil {

// Hands every X event that reaches Qt's connection to the X11 services as well; Qt keeps
// handling them.
class X11EventFilter final : public QAbstractNativeEventFilter {
public:
    X11EventFilter();
    ~X11EventFilter() override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    Registration subscribe(std::function<void(const xcb_generic_event_t*)> handler);

    // Qt's connection and the root window, or nothing off X11.
    static xcb_connection_t* connection();
    static xcb_window_t root();

private:
    HandlerRegistry<std::function<void(const xcb_generic_event_t*)>> handlers_;
};

} // namespace lumenveil
