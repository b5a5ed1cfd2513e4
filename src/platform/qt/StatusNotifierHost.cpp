/*
 * Asks the StatusNotifierWatcher on the session bus for one property with a blocking call of at
 * most a second, and takes a missing bus, an error or a timeout as no host.
 */
#include "platform/qt/StatusNotifierHost.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace lumenveil {

bool statusNotifierHostRuns() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    QDBusMessage question = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    question.setArguments({QStringLiteral("org.kde.StatusNotifierWatcher"),
                           QStringLiteral("IsStatusNotifierHostRegistered")});
    const QDBusMessage answer = bus.call(question, QDBus::Block, 1000);
    // Get wraps the value in a variant; an absent or foreign value converts to false.
    return answer.type() == QDBusMessage::ReplyMessage &&
           answer.arguments().value(0).value<QDBusVariant>().variant().toBool();
}

} // namespace lumenveil
