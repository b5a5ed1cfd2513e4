// What the tests do to a headless GNOME Shell from outside, one command a line on standard
// input, each answered with one line on standard output:
//   pixel X Y         -> "R G B" (or "-1 -1 -1")
//   sample X Y W H PX PY... -> "HASH R G B...": from one screenshot, so from one frame, a hash
//                     of the area's pixels and the colour at each point ("failed" without one)
//   screenshot FILE   -> "ok" | "failed"
//   find RRGGBB       -> "X Y W H": the bounds of the pixels of exactly that colour (in runs
//                     of 32 or more along a row), or "none"
//   move X Y | press X Y | release | click X Y -> "ok"
//   tap               -> "ok", as soon as the button went down and up where the pointer is (for
//                     timing: "click" waits for the Shell to take each event)
//   keys CODE...      -> "ok": evdev codes pressed in order and let go in reverse
//   drag X1 Y1 X2 Y2 STEPS -> "ok", after pressing at the first point and moving a step a frame
//                     (60 a second) to the second, letting go at the end
//   frame APP_ID      -> "X Y W H": the window's frame in the last window report our extension
//                     sent (while a Lumenveil watches the windows), or "none"
//   focus APP_ID      -> "yes" | "no": whether that window had the focus in the last report
// The Shell lets only its own helpers take screenshots; on a private bus the tool owns the names
// of those (org.gnome.Screenshot for Shell 43, the media keys' for every Shell). Input goes through
// the Shell's remote-desktop interface, whose virtual devices are made once at start: a device made
// after the clients is not seen by the first of their clicks. The pointer is moved relatively,
// after a push into the top-left corner, since absolute moves need a screen-cast stream.
#include "Eventually.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QThread>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kLeftButton = 0x110;

QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
}

QImage capture(int x, int y, int width, int height) {
    const QString file = QStringLiteral("/tmp/lumenveil-gnome-tool-%1.png").arg(::getpid());
    const QDBusMessage reply =
        width > 0 ? call(QStringLiteral("org.gnome.Shell.Screenshot"),
                         QStringLiteral("/org/gnome/Shell/Screenshot"),
                         QStringLiteral("org.gnome.Shell.Screenshot"),
                         QStringLiteral("ScreenshotArea"), {x, y, width, height, false, file})
                  : call(QStringLiteral("org.gnome.Shell.Screenshot"),
                         QStringLiteral("/org/gnome/Shell/Screenshot"),
                         QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("Screenshot"),
                         {false, false, file});
    if (reply.type() != QDBusMessage::ReplyMessage || !reply.arguments().value(0).toBool()) {
        std::fprintf(stderr, "screenshot: %s\n", qPrintable(reply.errorMessage()));
        return {};
    }
    QImage image(file);
    ::unlink(file.toLocal8Bit().constData());
    return image.convertToFormat(QImage::Format_RGB32);
}

// When the Shell has taken an input event: its idle monitor's user-active watch fires as it
// handles the next input, so the event after goes to a later frame. A watch that does not fire
// is waited for a second.
class InputTaken final : public QObject {
    Q_OBJECT
public:
    InputTaken() {
        QDBusConnection::sessionBus().connect(kIdleMonitor, kIdleMonitorPath, kIdleMonitor,
                                              QStringLiteral("WatchFired"), this,
                                              SLOT(fired(uint)));
    }
    // Sends what `send` sends and returns once the Shell has taken it.
    template <class Send> void after(Send send) {
        const QDBusMessage added = call(kIdleMonitor, kIdleMonitorPath, kIdleMonitor,
                                        QStringLiteral("AddUserActiveWatch"), {});
        watch_ =
            added.type() == QDBusMessage::ReplyMessage ? added.arguments().value(0).toUInt() : 0;
        if (watch_ == 0) {
            std::fprintf(stderr, "the Shell's idle monitor set no watch: %s\n",
                         qPrintable(added.errorMessage()));
        }
        fired_ = false;
        send();
        if (watch_ != 0 && !lumenveil::testing::eventually(
                               [this] {
                                   QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                                   return fired_;
                               },
                               std::chrono::seconds(1), std::chrono::milliseconds(1))) {
            std::fprintf(stderr, "the Shell's idle monitor did not see an input event\n");
        }
    }

public Q_SLOTS:
    void fired(uint watch) { fired_ = fired_ || watch == watch_; }

private:
    inline static const QString kIdleMonitor = QStringLiteral("org.gnome.Mutter.IdleMonitor");
    inline static const QString kIdleMonitorPath =
        QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");
    uint watch_ = 0;
    bool fired_ = false;
};

class RemoteDesktop {
public:
    bool open() {
        const QDBusMessage created = call(QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
                                          QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                                          QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
                                          QStringLiteral("CreateSession"), {});
        if (created.type() != QDBusMessage::ReplyMessage) {
            std::fprintf(stderr, "remote desktop: %s\n", qPrintable(created.errorMessage()));
            return false;
        }
        session_ = qvariant_cast<QDBusObjectPath>(created.arguments().value(0)).path();
        const QDBusMessage started = sessionCall(QStringLiteral("Start"), {});
        if (started.type() != QDBusMessage::ReplyMessage) {
            std::fprintf(stderr, "remote desktop: %s\n", qPrintable(started.errorMessage()));
            return false;
        }
        return true;
    }

    void moveTo(double x, double y) {
        taken_.after([&] {
            sessionCall(QStringLiteral("NotifyPointerMotionRelative"), {-100000.0, -100000.0});
        });
        taken_.after([&] { sessionCall(QStringLiteral("NotifyPointerMotionRelative"), {x, y}); });
    }
    void moveBy(double dx, double dy) {
        sessionCall(QStringLiteral("NotifyPointerMotionRelative"), {dx, dy});
    }
    void button(bool pressed, bool wait = true) {
        const auto send = [&] {
            sessionCall(QStringLiteral("NotifyPointerButton"), {kLeftButton, pressed});
        };
        wait ? taken_.after(send) : send();
    }
    void key(int code, bool pressed) {
        taken_.after([&] {
            sessionCall(QStringLiteral("NotifyKeyboardKeycode"),
                        {static_cast<uint>(code), pressed});
        });
    }

private:
    QDBusMessage sessionCall(const QString& method, const QVariantList& arguments) {
        return call(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), session_,
                    QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"), method, arguments);
    }
    QString session_;
    // Each event is a frame of its own, as a person's would be.
    InputTaken taken_;
};

std::string findColour(const std::string& rgb) {
    const QImage image = capture(0, 0, 0, 0);
    const QRgb wanted = 0xFF000000u | std::stoul(rgb, nullptr, 16);
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    // Only runs as wide as a window's: the top bar's white text is no window.
    constexpr int kShortestRun = 32;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width();) {
            int end = x;
            while (end < image.width() && row[end] == wanted) {
                ++end;
            }
            if (end - x >= kShortestRun) {
                left = std::min(left, x);
                right = std::max(right, end - 1);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
            x = end > x ? end : x + 1;
        }
    }
    if (right < 0) {
        return "none";
    }
    return std::to_string(left) + " " + std::to_string(top) + " " +
           std::to_string(right - left + 1) + " " + std::to_string(bottom - top + 1);
}

// The extension's window reports, heard as any program on the bus may hear a signal.
class ReportListener final : public QObject {
    Q_OBJECT
public:
    ReportListener() {
        QDBusConnection::sessionBus().connect(QStringLiteral("com.quillmoor.lumenveil.Shell"),
                                              QStringLiteral("/com/quillmoor/lumenveil/Shell"),
                                              QStringLiteral("com.quillmoor.lumenveil.Shell1"),
                                              QStringLiteral("Windows"), this, SLOT(take(QString)));
    }
    std::string frame(const std::string& appId) const {
        for (const auto& value : report_.value(QStringLiteral("windows")).toArray()) {
            const QJsonObject w = value.toObject();
            if (w.value(QStringLiteral("appId")).toString().toStdString() == appId) {
                return std::to_string(w.value(QStringLiteral("x")).toInt()) + " " +
                       std::to_string(w.value(QStringLiteral("y")).toInt()) + " " +
                       std::to_string(w.value(QStringLiteral("width")).toInt()) + " " +
                       std::to_string(w.value(QStringLiteral("height")).toInt());
            }
        }
        return "none";
    }
    bool focused(const std::string& appId) const {
        const QString active = report_.value(QStringLiteral("active")).toString();
        for (const auto& value : report_.value(QStringLiteral("windows")).toArray()) {
            const QJsonObject w = value.toObject();
            if (w.value(QStringLiteral("id")).toString() == active) {
                return w.value(QStringLiteral("appId")).toString().toStdString() == appId;
            }
        }
        return false;
    }

public Q_SLOTS:
    void take(const QString& json) { report_ = QJsonDocument::fromJson(json.toUtf8()).object(); }

private:
    QJsonObject report_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // Shells from 45 on let only their settings daemon's media keys take screenshots.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.registerService(QStringLiteral("org.gnome.Screenshot")) ||
        !bus.registerService(QStringLiteral("org.gnome.SettingsDaemon.MediaKeys"))) {
        std::puts("failed: no session bus, or the screenshot helpers' names are taken");
        return 1;
    }
    RemoteDesktop input;
    if (!input.open()) {
        std::puts("failed: the Shell's remote desktop refused a session");
        return 1;
    }
    ReportListener reports;
    std::puts("ready");
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
        // The reports that came while waiting for the command.
        QCoreApplication::processEvents();
        std::istringstream words(line);
        std::string command;
        words >> command;
        std::string answer = "ok";
        if (command == "pixel") {
            int x = 0, y = 0;
            words >> x >> y;
            const QImage image = capture(x, y, 1, 1);
            answer = image.isNull() ? "-1 -1 -1"
                                    : std::to_string(qRed(image.pixel(0, 0))) + " " +
                                          std::to_string(qGreen(image.pixel(0, 0))) + " " +
                                          std::to_string(qBlue(image.pixel(0, 0)));
        } else if (command == "sample") {
            int x = 0, y = 0, width = 0, height = 0;
            words >> x >> y >> width >> height;
            std::vector<std::pair<int, int>> points;
            for (int px, py; words >> px >> py;) {
                points.emplace_back(px, py);
            }
            int left = x, top = y, right = x + width, bottom = y + height;
            for (const auto& [px, py] : points) {
                left = std::min(left, px);
                top = std::min(top, py);
                right = std::max(right, px + 1);
                bottom = std::max(bottom, py + 1);
            }
            const QImage image = capture(left, top, right - left, bottom - top);
            if (image.isNull()) {
                answer = "failed";
            } else {
                std::uint64_t hash = 1469598103934665603ull;
                for (int row = y; row < y + height; ++row) {
                    for (int column = x; column < x + width; ++column) {
                        hash = (hash ^ image.pixel(column - left, row - top)) * 1099511628211ull;
                    }
                }
                answer = std::to_string(hash);
                for (const auto& [px, py] : points) {
                    const QRgb c = image.pixel(px - left, py - top);
                    answer += " " + std::to_string(qRed(c)) + " " + std::to_string(qGreen(c)) +
                              " " + std::to_string(qBlue(c));
                }
            }
        } else if (command == "screenshot") {
            std::string file;
            words >> file;
            answer = capture(0, 0, 0, 0).save(QString::fromStdString(file)) ? "ok" : "failed";
        } else if (command == "find") {
            std::string rgb;
            words >> rgb;
            answer = findColour(rgb);
        } else if (command == "move" || command == "press" || command == "click") {
            double x = 0, y = 0;
            words >> x >> y;
            input.moveTo(x, y);
            if (command != "move") {
                input.button(true);
            }
            if (command == "click") {
                input.button(false);
            }
        } else if (command == "tap") {
            input.button(true, false);
            input.button(false, false);
        } else if (command == "release") {
            input.button(false);
        } else if (command == "keys") {
            std::vector<int> codes;
            for (int code; words >> code;) {
                codes.push_back(code);
            }
            for (int code : codes) {
                input.key(code, true);
            }
            for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
                input.key(*it, false);
            }
        } else if (command == "drag") {
            double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            int steps = 1;
            words >> x1 >> y1 >> x2 >> y2 >> steps;
            steps = std::max(steps, 1);
            input.moveTo(x1, y1);
            input.button(true);
            for (int i = 0; i < steps; ++i) {
                input.moveBy((x2 - x1) / steps, (y2 - y1) / steps);
                QThread::usleep(16667);
            }
            input.button(false);
        } else if (command == "frame" || command == "focus") {
            std::string appId;
            words >> appId;
            answer =
                command == "frame" ? reports.frame(appId) : (reports.focused(appId) ? "yes" : "no");
        } else {
            answer = "unknown command";
        }
        std::puts(answer.c_str());
        std::fflush(stdout);
    }
    return 0;
}

#include "GnomeTool.moc"
