#pragma once

#include <QDBusMessage>
#include <QObject>
#include <functional>

namespace lumenveil {

// Hands one D-Bus signal of the session bus to a function, on the main thread, for as long as
// it lives; QtDBus delivers signals only to slots.
class DBusSignalRelay final : public QObject {
    Q_OBJECT
public:
    // Empty `service` or `path` hears the signal from any sender or object.
    DBusSignalRelay(const QString& service, const QString& path, const QString& interface,
                    const QString& name, std::function<void(const QDBusMessage&)> handler);
    ~DBusSignalRelay() override;
    bool connected() const { return connected_; }

private Q_SLOTS:
    void deliver(const QDBusMessage& message);

private:
    QString service_, path_, interface_, name_;
    std::function<void(const QDBusMessage&)> handler_;
    bool connected_ = false;
};

} // namespace lumenveil
