#pragma once

#include "app/SharedInstances.h"
#include "platform/fake/FakePlatform.h"
#include "prefs/AppDefaults.h"
#include "prefs/SettingsStore.h"

#include <QApplication>
#include <QCoreApplication>

namespace lumenveil {

// The widgets' world for a test: a Qt application on the offscreen platform, the fake
// platform, a store in memory with the program's defaults, and the long-lived objects.
struct DesktopWidgets {
    DesktopWidgets() { registerAppDefaults(store, fake.systemVersion); }

    // Store notifications and the widgets' queued refreshes, until nothing is left.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            fake.mainLoop.runUntilIdle();
            QCoreApplication::processEvents();
        }
    }

    int argc = 1;
    char name[5] = "test";
    char* argv[1] = {name};
    QApplication app{argc, argv};
    FakePlatform fake;
    SettingsStore store{fake.mainLoop};
    SharedInstances shared{fake.platform(), store};
};

} // namespace lumenveil
