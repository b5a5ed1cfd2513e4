#include "platform/wayland/gnome/GnomeShellBridge.h"

#include "platform/qt/DBusSignalRelay.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace lumenveil {
namespace {

const QString kShell = QStringLiteral("org.gnome.Shell");
const QString kShellPath = QStringLiteral("/org/gnome/Shell");

QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments = {}, int timeout = 3000) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, timeout);
}

QDBusMessage extensionCall(const char* method, const QVariantList& arguments = {}) {
    return call(QLatin1String(GnomeShellBridge::kService), QLatin1String(GnomeShellBridge::kPath),
                QLatin1String(GnomeShellBridge::kInterface), QString::fromLatin1(method),
                arguments);
}

bool answered(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage;
}

QString ownerOf(const QString& name) {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus ? bus->serviceOwner(name).value() : QString();
}

// The Shell's description of the extension: its state, version and error; empty when the Shell
// does not know it.
QVariantMap extensionInfo(const std::string& uuid) {
    const QDBusMessage reply =
        call(kShell, kShellPath, QStringLiteral("org.gnome.Shell.Extensions"),
             QStringLiteral("GetExtensionInfo"), {QString::fromStdString(uuid)});
    return answered(reply) ? qdbus_cast<QVariantMap>(reply.arguments().value(0)) : QVariantMap();
}

gnome::ExtensionInfo typed(const QVariantMap& info) {
    return {!info.isEmpty(), info.value(QStringLiteral("state")).toInt(),
            info.value(QStringLiteral("error")).toString().toStdString(),
            info.value(QStringLiteral("path")).toString().toStdString()};
}

using State = gnome::ExtensionInfo::State;

} // namespace

// While the Shell enables the extension: the open's answer waits for the extension's name.
struct GnomeShellBridge::Enabling {
    std::function<void(bool)> opened;
    QString shellOwner;
    QDBusServiceWatcher watcher;
    QTimer giveUp;
};

struct GnomeShellBridge::Connection {
    std::unique_ptr<DBusSignalRelay> windows;
    std::unique_ptr<DBusSignalRelay> shortcut;
    std::unique_ptr<QDBusServiceWatcher> watcher;
    bool open = false;
};

GnomeShellBridge::GnomeShellBridge(Handlers handlers)
    : handlers_(std::move(handlers))
    , connection_(std::make_unique<Connection>()) {}

GnomeShellBridge::~GnomeShellBridge() {
    // The extension drops everything of ours when our connection goes; nothing to say.
    connection_.reset();
    enabling_.reset();
}

bool GnomeShellBridge::shellAvailable() {
    return QDBusConnection::sessionBus().isConnected() && !ownerOf(kShell).isEmpty();
}

bool GnomeShellBridge::isOpen() const {
    return connection_->open;
}

std::string GnomeShellBridge::extensionState() const {
    const QVariantMap info = extensionInfo(uuid_);
    if (info.isEmpty()) {
        return "not installed where the Shell looks";
    }
    switch (info.value(QStringLiteral("state")).toInt()) {
    case State::enabled:
        return "enabled";
    case State::disabled:
    case State::initialized:
        return "disabled";
    case State::failed:
        return "failed: " + info.value(QStringLiteral("error")).toString().toStdString();
    case State::outOfDate:
        return "out of date for this Shell";
    default:
        return "state " + info.value(QStringLiteral("state")).toString().toStdString();
    }
}

std::string GnomeShellBridge::extensionVersion() const {
    return extensionInfo(uuid_).value(QStringLiteral("version-name")).toString().toStdString();
}

bool GnomeShellBridge::fail(std::string what, std::string todo) {
    problem_ = what + ": " + todo;
    extensionProblem_ = gnome::ExtensionProblem{std::move(what), std::move(todo)};
    return false;
}

void GnomeShellBridge::open(std::function<void(bool opened)> opened) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        problem_ = "there is no session bus to reach GNOME Shell over";
        opened(false);
        return;
    }
    const QString shellOwner = ownerOf(kShell);
    if (shellOwner.isEmpty()) {
        problem_ = "GNOME Shell does not answer on the session bus";
        opened(false);
        return;
    }
    const QDBusMessage version =
        call(kShell, kShellPath, QStringLiteral("org.freedesktop.DBus.Properties"),
             QStringLiteral("Get"), {kShell, QStringLiteral("ShellVersion")});
    if (answered(version)) {
        shellVersion_ = qvariant_cast<QDBusVariant>(version.arguments().value(0))
                            .variant()
                            .toString()
                            .toStdString();
    }
    // Each form of the extension has its uuid: the one the running Shell runs is ours.
    uuid_ = gnome::extensionUuid(gnome::shellMajor(shellVersion_));
    const gnome::ExtensionInfo info = typed(extensionInfo(uuid_));
    if (const auto refused = gnome::extensionProblem(shellVersion_, info)) {
        opened(fail(refused->what, refused->todo));
        return;
    }
    if (info.state == State::enabled) {
        opened(finishOpen(shellOwner));
        return;
    }
    // The extension takes its name when the Shell has enabled it, which may be after the Shell
    // answered: watched from before asking, so that it cannot come unseen.
    auto enabling = std::make_unique<Enabling>();
    enabling->opened = std::move(opened);
    enabling->shellOwner = shellOwner;
    enabling->watcher.setConnection(QDBusConnection::sessionBus());
    enabling->watcher.setWatchMode(QDBusServiceWatcher::WatchForRegistration);
    enabling->watcher.addWatchedService(QLatin1String(kService));
    QObject::connect(&enabling->watcher, &QDBusServiceWatcher::serviceRegistered,
                     [this] { enabled(); });
    enabling->giveUp.setSingleShot(true);
    // A coarse timer may end 5 % early: the Shell gets its full time.
    enabling->giveUp.setTimerType(Qt::PreciseTimer);
    QObject::connect(&enabling->giveUp, &QTimer::timeout, [this] { enabled(); });
    enabling_ = std::move(enabling);
    call(kShell, kShellPath, QStringLiteral("org.gnome.Shell.Extensions"),
         QStringLiteral("EnableExtension"), {QString::fromStdString(uuid_)});
    if (!ownerOf(QLatin1String(kService)).isEmpty()) {
        enabled();
        return;
    }
    enabling_->giveUp.start(kEnableWaitMs);
}

// The extension's name came, or the time for it ran out.
void GnomeShellBridge::enabled() {
    if (!enabling_) {
        return;
    }
    std::shared_ptr<Enabling> done = std::move(enabling_);
    done->watcher.blockSignals(true);
    done->giveUp.stop();
    const auto opened = std::move(done->opened);
    const QString shellOwner = done->shellOwner;
    // The watcher or the timer may be what called: they go once their signal is over.
    QTimer::singleShot(0, [done] {});
    if (ownerOf(QLatin1String(kService)).isEmpty()) {
        opened(fail("GNOME Shell did not enable the Lumenveil extension",
                    "enable it in the Extensions application, or run \"gnome-extensions "
                    "enable " +
                        uuid_ + "\" (extensions may be turned off as a whole there)"));
        return;
    }
    opened(finishOpen(shellOwner));
}

bool GnomeShellBridge::finishOpen(const QString& shellOwner) {
    // Only the Shell may answer as the extension.
    const QString extensionOwner = ownerOf(QLatin1String(kService));
    if (extensionOwner != shellOwner) {
        return extensionOwner.isEmpty()
                   ? fail("the Lumenveil extension is enabled but does not answer",
                          "log out and in again")
                   : fail("another program than GNOME Shell holds the Lumenveil extension's "
                          "name on the session bus, so Lumenveil does not trust it",
                          std::string("end the program that holds ") + kService);
    }
    if (!hello()) {
        return false;
    }
    const QString service = QLatin1String(kService);
    const QString path = QLatin1String(kPath);
    const QString interface = QLatin1String(kInterface);
    connection_->windows = std::make_unique<DBusSignalRelay>(
        service, path, interface, QStringLiteral("Windows"), [this](const QDBusMessage& message) {
            const QByteArray text = message.arguments().value(0).toString().toUtf8();
            if (handlers_.windows) {
                handlers_.windows(
                    std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
            }
        });
    connection_->shortcut = std::make_unique<DBusSignalRelay>(
        service, path, interface, QStringLiteral("Shortcut"), [this](const QDBusMessage& message) {
            if (handlers_.shortcut) {
                handlers_.shortcut(message.arguments().value(0).toString().toStdString());
            }
        });
    connection_->watcher = std::make_unique<QDBusServiceWatcher>(
        service, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(connection_->watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged,
                     [this](const QString&, const QString&, const QString& owner) {
                         if (owner.isEmpty() || owner != ownerOf(kShell)) {
                             connection_->open = false;
                             if (handlers_.lost) {
                                 handlers_.lost();
                             }
                             return;
                         }
                         if (!hello()) {
                             std::fprintf(stderr, "lumenveil: %s, so nothing is shown\n",
                                          problem_.c_str());
                             return;
                         }
                         if (handlers_.reconnected) {
                             handlers_.reconnected();
                         }
                     });
    return true;
}

bool GnomeShellBridge::hello() {
    const QDBusMessage reply = extensionCall("Hello", {kVersion});
    if (!answered(reply)) {
        connection_->open = false;
        const QString error = reply.errorName();
        busy_ = error.endsWith(QLatin1String(".Busy"));
        if (busy_) {
            problem_ = "another Lumenveil draws in this GNOME Shell already";
        } else if (error.endsWith(QLatin1String(".Version"))) {
            return fail("the Lumenveil extension GNOME Shell runs is of another Lumenveil "
                        "version (" +
                            reply.errorMessage().toStdString() + ")",
                        "log out and in again, so that the Shell loads the one installed");
        } else {
            return fail("the Lumenveil extension does not answer (" +
                            reply.errorMessage().toStdString() + ")",
                        "log out and in again, so that the Shell starts it anew");
        }
        return false;
    }
    if (reply.arguments().value(0).toUInt() != kVersion) {
        connection_->open = false;
        return fail("the Lumenveil extension GNOME Shell runs speaks another version",
                    "log out and in again, so that the Shell loads the one installed");
    }
    connection_->open = true;
    return true;
}

bool GnomeShellBridge::watch(bool on) {
    return connection_->open && answered(extensionCall("Watch", {on}));
}

std::optional<std::string> GnomeShellBridge::report() {
    if (!connection_->open) {
        return std::nullopt;
    }
    const QDBusMessage reply = extensionCall("Report");
    if (!answered(reply)) {
        return std::nullopt;
    }
    return reply.arguments().value(0).toString().toStdString();
}

void GnomeShellBridge::apply(const std::string& changes) {
    if (!connection_->open) {
        return;
    }
    QDBusMessage message =
        QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                       QLatin1String(kInterface), QStringLiteral("Apply"));
    message.setArguments({QString::fromStdString(changes)});
    message.setAutoStartService(false);
    QDBusConnection::sessionBus().send(message);
}

std::optional<std::map<std::string, std::string>>
GnomeShellBridge::setShortcuts(const std::map<std::string, std::string>& accelerators) {
    if (!connection_->open) {
        return std::nullopt;
    }
    QJsonObject wanted;
    for (const auto& [name, accelerator] : accelerators) {
        wanted.insert(QString::fromStdString(name), QString::fromStdString(accelerator));
    }
    const QDBusMessage reply = extensionCall(
        "SetShortcuts", {QString::fromUtf8(QJsonDocument(wanted).toJson(QJsonDocument::Compact))});
    if (!answered(reply)) {
        return std::nullopt;
    }
    std::map<std::string, std::string> answers;
    const QJsonObject given =
        QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8()).object();
    for (auto it = given.begin(); it != given.end(); ++it) {
        answers[it.key().toStdString()] = it.value().toString().toStdString();
    }
    return answers;
}

} // namespace lumenveil
