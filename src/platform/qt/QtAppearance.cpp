/*
 * Reads the accent colour afresh from the application palette on each call and runs the registered
 * handlers when the palette or theme changes. The application object must exist before
 * construction, which installs the event filter on it.
 */
#include "platform/qt/QtAppearance.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace lumenveil {

QtAppearance::QtAppearance() {
    qGuiApp->installEventFilter(this);
}

Color QtAppearance::accentColor() {
    const QColor c = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
    return Color{c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

Registration QtAppearance::observeChanges(std::function<void()> handler) {
    return observers_.add(std::move(handler));
}

bool QtAppearance::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qGuiApp && (event->type() == QEvent::ApplicationPaletteChange ||
                               event->type() == QEvent::ThemeChange)) {
        observers_.call();
    }
    // False lets the event continue to its normal handling.
    return false;
}

} // namespace lumenveil
