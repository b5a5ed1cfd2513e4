// A desktop notification server for the tests, on the session bus of the environment: owns
// org.freedesktop.Notifications, makes FILE once it does and appends each notification it is
// sent to FILE as "APP_NAME<TAB>SUMMARY<TAB>BODY" on a line (new lines in the text as spaces).
//   notification-server FILE
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>

namespace {

class Notifications final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit Notifications(QString file)
        : file_(std::move(file)) {}

public Q_SLOTS:
    uint Notify(const QString& appName, uint, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        QFile out(file_);
        if (out.open(QIODevice::Append)) {
            const QString line = QStringList{appName, summary, body}.join(QLatin1Char('\t'));
            out.write(
                (QString(line).replace(QLatin1Char('\n'), QLatin1Char(' ')) + QLatin1Char('\n'))
                    .toUtf8());
        }
        return ++last_;
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    void CloseNotification(uint) {}
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = QStringLiteral("lumenveil tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("notification-server");
    }

private:
    QString file_;
    uint last_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: notification-server FILE\n");
        return 2;
    }
    Notifications notifications(QString::fromLocal8Bit(argv[1]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "notification-server: cannot own the name\n");
        return 1;
    }
    // The file's being there says the name is owned.
    QFile(QString::fromLocal8Bit(argv[1])).open(QIODevice::Append);
    return QCoreApplication::exec();
}

#include "NotificationServer.moc"
