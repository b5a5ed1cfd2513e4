/*
 * Taps Qt's native event stream and passes each XCB event to the subscribed handlers, without
 * taking it away from Qt. The application object must exist before the filter is constructed.
 */
#include "platform/x11/X11EventFilter.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace lumenveil {

X11EventFilter::X11EventFilter() {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11EventFilter::~X11EventFilter() {
    // The application may already be gone at shutdown, and then there is nothing left to remove
    // the filter from.
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

bool X11EventFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // The type name decides what `message` points to, so the cast is valid only after this check.
    if (eventType == "xcb_generic_event_t") {
        handlers_.call(static_cast<const xcb_generic_event_t*>(message));
    }
    // False lets Qt go on to process the event.
    return false;
}

Registration X11EventFilter::subscribe(std::function<void(const xcb_generic_event_t*)> handler) {
    return handlers_.add(std::move(handler));
}

xcb_connection_t* X11EventFilter::connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t X11EventFilter::root() {
    xcb_connection_t* c = connection();
    // Takes the root of the first screen in the connection's setup.
    return c ? xcb_setup_roots_iterator(xcb_get_setup(c)).data->root
             : xcb_window_t{XCB_WINDOW_NONE};
}

} // namespace lumenveil
