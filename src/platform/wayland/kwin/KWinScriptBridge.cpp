#include "platform/wayland/kwin/KWinScriptBridge.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMetaObject>
#include <cstdio>
#include <filesystem>

namespace lumenveil {
namespace {

const QString kKWin = QStringLiteral("org.kde.KWin");
const QString kScripting = QStringLiteral("org.kde.kwin.Scripting");

QDBusMessage scriptingCall(const char* method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(kKWin, QStringLiteral("/Scripting"),
                                                       kScripting, QString::fromLatin1(method));
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
}

bool answered(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

// The object the script calls. KWin's own connection is the only sender it hears.
struct KWinScriptBridge::Object final : QDBusVirtualObject {
    explicit Object(std::function<void(std::string_view)> report)
        : report_(std::move(report)) {}

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String(kInterface) ||
            message.member() != QLatin1String("report")) {
            return false;
        }
        // The owner is asked again only when another sender calls (KWin came back, or a
        // stranger tries).
        if (message.service() != kwinOwner_) {
            kwinOwner_ = connection.interface()->serviceOwner(kKWin).value();
        }
        if (kwinOwner_.isEmpty() || message.service() != kwinOwner_) {
            connection.send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                         QStringLiteral("only KWin reports windows")));
            return true;
        }
        const QString text = message.arguments().value(0).toString();
        if (message.isReplyRequired()) {
            connection.send(message.createReply());
        }
        // Reports go to the program on its own thread, in the order they came.
        QMetaObject::invokeMethod(
            this,
            [this, utf8 = text.toUtf8()] {
                report_(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
            },
            Qt::AutoConnection);
        return true;
    }

    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"%1\"><method name=\"report\">"
                              "<arg name=\"json\" type=\"s\" direction=\"in\"/>"
                              "</method></interface>")
            .arg(QLatin1String(kInterface));
    }

    std::function<void(std::string_view)> report_;
    QString kwinOwner_;
};

KWinScriptBridge::KWinScriptBridge(std::string scriptPath,
                                   std::function<void(std::string_view)> report)
    : scriptPath_(std::move(scriptPath))
    , report_(std::move(report)) {}

KWinScriptBridge::~KWinScriptBridge() {
    setRunning(false);
    if (open_) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QLatin1String(kPath));
        bus.unregisterService(QLatin1String(kService));
    }
}

bool KWinScriptBridge::scriptingAvailable() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface()->isServiceRegistered(kKWin).value() &&
           answered(scriptingCall("isScriptLoaded", {QLatin1String(kPluginName)}));
}

bool KWinScriptBridge::open() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        problem_ = "the session bus cannot be reached (DBUS_SESSION_BUS_ADDRESS)";
        return false;
    }
    if (!scriptingAvailable()) {
        problem_ = "KWin's scripting interface (org.kde.KWin /Scripting) does not answer";
        return false;
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(scriptPath_, error)) {
        problem_ = "its KWin script " + scriptPath_ + " is missing; reinstall Lumenveil";
        return false;
    }
    object_ = std::make_unique<Object>(report_);
    if (!bus.registerVirtualObject(QLatin1String(kPath), object_.get(),
                                   QDBusConnection::SingleNode)) {
        problem_ = "its D-Bus object cannot be registered";
        object_.reset();
        return false;
    }
    if (!bus.registerService(QLatin1String(kService))) {
        nameTaken_ = true;
        problem_ = std::string("the D-Bus name ") + kService +
                   " is taken, by another Lumenveil on this session bus";
        bus.unregisterObject(QLatin1String(kPath));
        object_.reset();
        return false;
    }
    open_ = true;
    return true;
}

bool KWinScriptBridge::setRunning(bool on) {
    if (!open_ || on == running_) {
        return on == running_;
    }
    const QString name = QLatin1String(kPluginName);
    // A script left by a program that did not end cleanly goes first: a plugin name loads once.
    scriptingCall("unloadScript", {name});
    running_ = false;
    if (!on) {
        return true;
    }
    const QDBusMessage loaded =
        scriptingCall("loadScript", {QString::fromStdString(scriptPath_), name});
    const int id = answered(loaded) ? loaded.arguments().value(0).toInt() : -1;
    if (id < 0) {
        problem_ = "KWin refused to load its script " + scriptPath_;
        return false;
    }
    // KWin numbers scripts by how many are loaded, so the number it gives can name another
    // script's object once one before ours was unloaded; start() runs every loaded script
    // that is not running yet, ours among them.
    if (!answered(scriptingCall("start", {}))) {
        problem_ = "KWin loaded its script but would not run it";
        scriptingCall("unloadScript", {name});
        return false;
    }
    running_ = true;
    return true;
}

bool KWinScriptBridge::running() const {
    return running_;
}

const std::string& KWinScriptBridge::problem() const {
    return problem_;
}

const std::string& KWinScriptBridge::scriptPath() const {
    return scriptPath_;
}

} // namespace lumenveil
