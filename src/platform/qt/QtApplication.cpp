#include "platform/qt/QtApplication.h"

#include <QCoreApplication>

namespace lumenveil {

int QtApplication::run() {
    return QCoreApplication::exec();
}

void QtApplication::quit(int exitCode) {
    QCoreApplication::exit(exitCode);
}

void QtApplication::activate() {
    // A tray program has no window of its own to raise; the settings window raises itself.
}

} // namespace lumenveil
