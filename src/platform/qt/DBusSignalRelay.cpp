/*
 * Subscribes to a session bus signal on construction, passes each message to the stored function,
 * and unsubscribes on destruction with the same match values.
 */
#include "platform/qt/DBusSignalRelay.h"

#include <QDBusConnection>

namespace lumenveil {

DBusSignalRelay::DBusSignalRelay(const QString& service, const QString& path,
                                 const QString& interface, const QString& name,
                                 std::function<void(const QDBusMessage&)> handler)
    : service_(service)
    , path_(path)
    , interface_(interface)
    , name_(name)
    , handler_(std::move(handler)) {
    // The slot is found by its written signature at run time, so renaming deliver or changing its
    // parameter still compiles but makes connect return false.
    connected_ = QDBusConnection::sessionBus().connect(service_, path_, interface_, name_, this,
                                                       SLOT(deliver(QDBusMessage)));
}

DBusSignalRelay::~DBusSignalRelay() {
    if (connected_) {
        QDBusConnection::sessionBus().disconnect(service_, path_, interface_, name_, this,
                                                 SLOT(deliver(QDBusMessage)));
    }
}

void DBusSignalRelay::deliver(const QDBusMessage& message) {
    // Calling an empty std::function would throw.
    if (handler_) {
        handler_(message);
    }
}

} // namespace lumenveil
