// GNOME Shell's face on the session bus as far as the program's start sees it, for the tests: its
// version, our extension's state, and EnableExtension, after which the extension's name comes
// from the Shell's own connection once DELAY milliseconds passed (never for a DELAY below 0;
// "enabled": it is enabled from the start). The extension answers Hello with version 1. Makes
// FILE once the Shell's name is owned.
//   fake-shell FILE VERSION DELAY|enabled
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

const QString kExtensionService = QStringLiteral("com.quillmoor.lumenveil.Shell");
const QString kExtensionPath = QStringLiteral("/com/quillmoor/lumenveil/Shell");

// Answers the calls it knows by interface and member; the bus says "unknown" to the rest.
class Object final : public QDBusVirtualObject {
public:
    using Handler = std::function<QVariantList(const QDBusMessage&)>;
    void on(const QString& interface, const QString& member, Handler handler) {
        handlers_.push_back({interface, member, std::move(handler)});
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        for (const auto& [interface, member, handler] : handlers_) {
            if (message.interface() == interface && message.member() == member) {
                connection.send(message.createReply(handler(message)));
                return true;
            }
        }
        return false;
    }
    QString introspect(const QString&) const override { return {}; }

private:
    struct Entry {
        QString interface;
        QString member;
        Handler handler;
    };
    std::vector<Entry> handlers_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: fake-shell FILE VERSION DELAY|enabled\n");
        return 2;
    }
    const QString version = QString::fromLocal8Bit(argv[2]);
    const bool enabledAlready = QByteArray(argv[3]) == "enabled";
    const int delay = enabledAlready ? 0 : QByteArray(argv[3]).toInt();
    QDBusConnection bus = QDBusConnection::sessionBus();
    Object extension;
    extension.on(QStringLiteral("com.quillmoor.lumenveil.Shell1"), QStringLiteral("Hello"),
                 [](const QDBusMessage&) { return QVariantList{1u}; });
    bool enabled = false;
    const auto enable = [&] {
        enabled = true;
        bus.registerVirtualObject(kExtensionPath, &extension);
        bus.registerService(kExtensionService);
    };
    Object shell;
    shell.on(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
             [&](const QDBusMessage&) {
                 return QVariantList{QVariant::fromValue(QDBusVariant(version))};
             });
    shell.on(QStringLiteral("org.gnome.Shell.Extensions"), QStringLiteral("GetExtensionInfo"),
             [&](const QDBusMessage& message) {
                 const QVariantMap info{{QStringLiteral("uuid"), message.arguments().value(0)},
                                        {QStringLiteral("state"), enabled ? 1.0 : 2.0},
                                        {QStringLiteral("path"), QStringLiteral("/nowhere")},
                                        {QStringLiteral("version-name"), QStringLiteral("test")}};
                 return QVariantList{info};
             });
    shell.on(QStringLiteral("org.gnome.Shell.Extensions"), QStringLiteral("EnableExtension"),
             [&](const QDBusMessage&) {
                 if (delay >= 0) {
                     QTimer::singleShot(delay, enable);
                 }
                 return QVariantList{true};
             });
    if (enabledAlready) {
        enable();
    }
    if (!bus.registerVirtualObject(QStringLiteral("/org/gnome/Shell"), &shell) ||
        !bus.registerService(QStringLiteral("org.gnome.Shell"))) {
        std::fprintf(stderr, "fake-shell: cannot own the name\n");
        return 1;
    }
    QFile(QString::fromLocal8Bit(argv[1])).open(QIODevice::Append);
    return QCoreApplication::exec();
}
