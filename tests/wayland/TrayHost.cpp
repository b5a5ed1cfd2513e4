// A StatusNotifierItem watcher and host for the tests, on the session bus of the environment,
// and the requests a bar sends to a tray item:
//   tray-host watch FILE          owns the watcher's name, says that a host runs, and appends
//                                 "SERVICE PATH" to FILE for every item that registers
//   tray-host menu SERVICE PATH   prints the item's exported menu, one entry per line:
//                                 two spaces per level, the label, "[x]" when checked, and
//                                 its shortcut
//   tray-host click SERVICE PATH LABEL   clicks the entry with that label, at any level
//   tray-host activate SERVICE PATH      a left click on the icon itself
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <cstdio>
#include <optional>

namespace {

class Watcher final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    explicit Watcher(QString file)
        : file_(std::move(file)) {}
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return items_; }

public Q_SLOTS:
    // An item names its service, or only its path on the caller's connection.
    void RegisterStatusNotifierItem(const QString& item, const QDBusMessage& message) {
        const QString entry = item.startsWith(QLatin1Char('/'))
                                  ? message.service() + QLatin1Char(' ') + item
                                  : item + QStringLiteral(" /StatusNotifierItem");
        items_.append(entry);
        QFile out(file_);
        if (out.open(QIODevice::Append)) {
            out.write((entry + QLatin1Char('\n')).toUtf8());
        }
    }
    void RegisterStatusNotifierHost(const QString&) {}

private:
    QString file_;
    QStringList items_;
};

QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
}

std::optional<QString> menuPath(const QString& service, const QString& path) {
    const QDBusMessage reply = call(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
        {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "no menu: %s\n", qPrintable(reply.errorMessage()));
        return std::nullopt;
    }
    return reply.arguments()
        .value(0)
        .value<QDBusVariant>()
        .variant()
        .value<QDBusObjectPath>()
        .path();
}

struct Entry {
    int id = 0;
    int depth = 0;
    QString label;
    bool checked = false;
    QString shortcut;
};

// One (ia{sv}av) node of a layout and every node below it.
void readNode(const QDBusArgument& node, int depth, QList<Entry>& entries) {
    Entry entry;
    entry.depth = depth;
    QVariantMap properties;
    node.beginStructure();
    node >> entry.id >> properties;
    entry.label = properties.value(QStringLiteral("label")).toString();
    entry.checked = properties.value(QStringLiteral("toggle-state")).toInt() == 1;
    if (properties.value(QStringLiteral("visible"), true).toBool() &&
        properties.value(QStringLiteral("type")).toString() != QStringLiteral("separator") &&
        depth > 0) {
        const auto keys = properties.value(QStringLiteral("shortcut"));
        if (keys.isValid()) {
            const auto list = qdbus_cast<QList<QStringList>>(keys.value<QDBusArgument>());
            for (const QStringList& combination : list) {
                entry.shortcut += combination.join(QLatin1Char('+'));
            }
        }
        entries.append(entry);
    }
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        readNode(child.variant().value<QDBusArgument>(), depth + 1, entries);
    }
    node.endArray();
    node.endStructure();
}

std::optional<QList<Entry>> readMenu(const QString& service, const QString& path) {
    const auto menu = menuPath(service, path);
    if (!menu) {
        return std::nullopt;
    }
    const QString interface = QStringLiteral("com.canonical.dbusmenu");
    // A host says the menu is about to open, as a bar does on a click.
    call(service, *menu, interface, QStringLiteral("AboutToShow"), {0});
    const QDBusMessage reply =
        call(service, *menu, interface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
        std::fprintf(stderr, "no layout: %s\n", qPrintable(reply.errorMessage()));
        return std::nullopt;
    }
    QList<Entry> entries;
    readNode(reply.arguments().at(1).value<QDBusArgument>(), 0, entries);
    return entries;
}

int run(const QStringList& arguments) {
    const QString command = arguments.value(1);
    if (command == QStringLiteral("watch")) {
        auto* watcher = new Watcher(arguments.value(2));
        auto bus = QDBusConnection::sessionBus();
        if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), watcher,
                                QDBusConnection::ExportAllSlots |
                                    QDBusConnection::ExportAllProperties) ||
            !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
            std::fprintf(stderr, "cannot own the watcher's name\n");
            return 1;
        }
        return QCoreApplication::exec();
    }
    const QString service = arguments.value(2);
    const QString path = arguments.value(3);
    if (command == QStringLiteral("activate")) {
        const auto reply = call(service, path, QStringLiteral("org.kde.StatusNotifierItem"),
                                QStringLiteral("Activate"), {0, 0});
        return reply.type() == QDBusMessage::ReplyMessage ? 0 : 1;
    }
    const auto entries = readMenu(service, path);
    if (!entries) {
        return 1;
    }
    if (command == QStringLiteral("menu")) {
        for (const Entry& entry : *entries) {
            std::printf("%s%s%s%s\n",
                        QString(2 * (entry.depth - 1), QLatin1Char(' ')).toUtf8().data(),
                        entry.label.toUtf8().data(), entry.checked ? " [x]" : "",
                        entry.shortcut.isEmpty() ? "" : ("  " + entry.shortcut).toUtf8().data());
        }
        return 0;
    }
    if (command == QStringLiteral("click")) {
        for (const Entry& entry : *entries) {
            if (entry.label == arguments.value(4)) {
                const auto menu = menuPath(service, path);
                const auto reply = call(service, *menu, QStringLiteral("com.canonical.dbusmenu"),
                                        QStringLiteral("Event"),
                                        {entry.id, QStringLiteral("clicked"),
                                         QVariant::fromValue(QDBusVariant(0)), 0u});
                return reply.type() == QDBusMessage::ReplyMessage ? 0 : 1;
            }
        }
        std::fprintf(stderr, "no entry %s\n", qPrintable(arguments.value(4)));
        return 1;
    }
    std::fprintf(stderr, "unknown command\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    qDBusRegisterMetaType<QList<QStringList>>();
    return run(QCoreApplication::arguments());
}

#include "TrayHost.moc"
