#include "menubar/TrayStatusItem.h"

#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cstdio>

namespace lumenveil {
namespace {

// One size of the icon. Light strokes with a dark rim read on light and dark panels alike.
QPixmap iconPixmap(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double unit = size / 16.0;
    const QRectF back(1.5 * unit, 2.5 * unit, 9 * unit, 7 * unit);
    const QRectF front(5.5 * unit, 6.5 * unit, 9 * unit, 7 * unit);
    const double radius = 1.2 * unit;
    const double stroke = std::max(1.0, 1.25 * unit);
    auto draw = [&](const QColor& color, double width, bool dashedFront) {
        QPen solid(color, width);
        solid.setJoinStyle(Qt::RoundJoin);
        painter.setPen(solid);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(back, radius, radius);
        QPen dashed = solid;
        if (dashedFront) {
            dashed.setDashPattern({2.0, 1.5});
        }
        painter.setPen(dashed);
        painter.drawRoundedRect(front, radius, radius);
    };
    // The front window hides what lies behind it, as a window would.
    QPainterPath frontArea;
    frontArea.addRoundedRect(front, radius, radius);
    painter.fillPath(frontArea, QColor(0, 0, 0, 70));
    draw(QColor(0, 0, 0, 150), stroke + 1.5 * unit / 2 + 1, false);
    draw(QColor(245, 245, 245), stroke, true);
    return pixmap;
}

} // namespace

QIcon TrayStatusItem::drawIcon() {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128}) {
        icon.addPixmap(iconPixmap(size));
    }
    return icon;
}

TrayStatusItem::TrayStatusItem(QMenu& menu, Form form, std::function<void()> onActivate,
                               std::function<void(const QString&)> warn, QString noTrayLine)
    : menu_(menu)
    , form_(form)
    , onActivate_(std::move(onActivate))
    , warn_(std::move(warn))
    , noTrayLine_(std::move(noTrayLine)) {
    icon_.setIcon(drawIcon());
    icon_.setToolTip(QStringLiteral("Lumenveil"));
    if (form_ == Form::exported) {
        icon_.setContextMenu(&menu_);
    }
    connect(&icon_, &QSystemTrayIcon::activated, this, &TrayStatusItem::activated);
    trayPoll_.setInterval(kTrayPollMilliseconds);
    connect(&trayPoll_, &QTimer::timeout, this, &TrayStatusItem::showWhenATrayRuns);
    showWhenATrayRuns();
}

TrayStatusItem::~TrayStatusItem() {
    icon_.hide();
}

void TrayStatusItem::showWhenATrayRuns() {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        trayPoll_.stop();
        icon_.show();
        return;
    }
    if (!warned_) {
        warned_ = true;
        // Qt looks for a StatusNotifierItem host once per process: on Wayland a bar started
        // later shows the icon only after a restart.
        const QString line =
            !noTrayLine_.isEmpty() ? noTrayLine_
            : form_ == Form::exported
                ? QStringLiteral("lumenveil: no system tray (StatusNotifierItem host) is "
                                 "running, so there is no tray icon; every shortcut not said to "
                                 "be taken works (quit and restart Lumenveil once a bar with a "
                                 "tray runs)")
                : QStringLiteral("lumenveil: no system tray is running, so there is no tray "
                                 "icon; the shortcuts work (a tray started later gets the icon)");
        if (warn_) {
            warn_(line);
        } else {
            std::fprintf(stderr, "%s\n", qPrintable(line));
        }
    }
    if (form_ == Form::ownPopup) {
        trayPoll_.start();
    }
}

void TrayStatusItem::activated(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context) {
        return;
    }
    if (form_ == Form::exported) {
        // A host that draws the menu opens it itself; this click found no menu to open.
        if (onActivate_) {
            onActivate_();
        }
        return;
    }
    if (menu_.isVisible()) {
        menu_.hide();
        return;
    }
    // At the pointer, which is on the icon; the menu keeps itself on screen near any edge.
    menu_.popup(QCursor::pos());
}

} // namespace lumenveil
