#include "platform/wayland/common/UnsupportedCompositorNotice.h"

#include "platform/wayland/common/WaylandDisplay.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QMessageBox>
#include <optional>

namespace lumenveil {
namespace {

// The program did not run.
constexpr int kNotRunStatus = 1;
// A notification server started on demand by the bus answers well within this.
constexpr int kNotifyTimeoutMs = 5000;

} // namespace

struct UnsupportedCompositorNotice::Pieces {
    std::optional<QApplication> application;
    std::unique_ptr<QDBusPendingCallWatcher> reply;
    std::unique_ptr<QMessageBox> window;
};

UnsupportedCompositorNotice::UnsupportedCompositorNotice(std::string title, std::string body)
    : title_(std::move(title))
    , body_(std::move(body))
    , pieces_(std::make_unique<Pieces>()) {}

UnsupportedCompositorNotice::~UnsupportedCompositorNotice() {
    // Qt's objects before the application they belong to.
    pieces_->reply.reset();
    pieces_->window.reset();
    pieces_->application.reset();
}

int UnsupportedCompositorNotice::run(int& argc, char** argv) {
    // Qt aborts where no compositor answers; nobody would see the notice there either.
    if (!WaylandDisplay::reachable()) {
        return kNotRunStatus;
    }
    qputenv("QT_QPA_PLATFORM", "wayland");
    pieces_->application.emplace(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumenveil"));
    QApplication::setDesktopFileName(QStringLiteral("lumenveil"));
    QApplication::setQuitOnLastWindowClosed(false);
    notify();
    return QApplication::exec();
}

// org.freedesktop.Notifications' Notify; the answer decides whether a window is needed.
void UnsupportedCompositorNotice::notify() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        showWindow();
        return;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QStringLiteral("lumenveil")},
        // Critical: the servers keep it until it is read, as a program that did not start is
        // news the user must not miss.
        {QStringLiteral("urgency"), QVariant::fromValue<uchar>(2)},
    };
    message << QStringLiteral("Lumenveil") << 0u << QStringLiteral("lumenveil")
            << QString::fromStdString(title_) << QString::fromStdString(body_) << QStringList()
            << hints << -1;
    pieces_->reply =
        std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(message, kNotifyTimeoutMs));
    QObject::connect(pieces_->reply.get(), &QDBusPendingCallWatcher::finished,
                     [this](QDBusPendingCallWatcher* watcher) {
                         if (watcher->isError()) {
                             showWindow();
                         } else {
                             QApplication::exit(kNotRunStatus);
                         }
                     });
}

// An ordinary window, placed by the compositor like any other: no panel over the screen.
void UnsupportedCompositorNotice::showWindow() {
    pieces_->window =
        std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Lumenveil"),
                                      QString::fromStdString(title_), QMessageBox::Close);
    pieces_->window->setInformativeText(QString::fromStdString(body_));
    QObject::connect(pieces_->window.get(), &QMessageBox::finished,
                     [] { QApplication::exit(kNotRunStatus); });
    pieces_->window->show();
}

} // namespace lumenveil
