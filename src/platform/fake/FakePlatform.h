/*
 * Gathers one instance of each fake service and passes them all to Platform, so a test scripts the
 * fakes while the code under test sees only the platform interfaces. One virtual main loop is
 * shared by the application, the panel factory and the background work.
 */
#pragma once

#include "platform/Platform.h"
#include "platform/fake/FakeAppearance.h"
#include "platform/fake/FakeApplication.h"
#include "platform/fake/FakeBackgroundWork.h"
#include "platform/fake/FakeEventMonitors.h"
#include "platform/fake/FakeKeyboard.h"
#include "platform/fake/FakeMainLoop.h"
#include "platform/fake/FakePanelFactory.h"
#include "platform/fake/FakeScreens.h"
#include "platform/fake/FakeSystemVersion.h"
#include "platform/fake/FakeUpdater.h"
#include "platform/fake/FakeWallpaper.h"
#include "platform/fake/FakeWindowServer.h"
#include "platform/fake/FakeWorkspace.h"

namespace lumenveil {

// Every fake service in one place, for tests that need the whole platform.
struct FakePlatform {
    // Must stay the first member: members are initialised in declaration order, and the
    // initialisers of application, panelFactory and backgroundWork below take this loop.
    // Destruction runs in reverse, so the loop also goes last.
    FakeMainLoop mainLoop;
    FakeApplication application{mainLoop};
    FakeSystemVersion systemVersion;
    FakeUpdater updater;
    FakeWindowServer windowServer;
    FakeWorkspace workspace;
    FakeScreens screens;
    FakePointer pointer;
    FakeEventMonitors eventMonitors;
    FakeDisplayLinks displayLinks;
    // The factory keeps a reference to the loop of this very object, and copying the struct would
    // not rebind it.
    FakePanelFactory panelFactory{mainLoop};
    FakeAppearance appearance;
    FakeWallpaper wallpaper;
    FakeImageCodec imageCodec;
    FakeFileBookmarks fileBookmarks;
    FakeHotkeyService hotkeyService;
    FakeKeyboardLayout keyboardLayout;
    FakeFunctionKeyMonitor functionKeyMonitor;
    FakeAccessibilityTrust accessibilityTrust;
    FakeBackgroundWork backgroundWork{mainLoop};

    // The arguments are positional, so their order has to follow Platform's. A new service needs a
    // member above and its place here.
    Platform platform() {
        return Platform{mainLoop,
                        application,
                        systemVersion,
                        updater,
                        windowServer,
                        workspace,
                        screens,
                        pointer,
                        eventMonitors,
                        displayLinks,
                        panelFactory,
                        appearance,
                        wallpaper,
                        imageCodec,
                        fileBookmarks,
                        hotkeyService,
                        keyboardLayout,
                        functionKeyMonitor,
                        accessibilityTrust,
                        backgroundWork};
    }
};

} // namespace lumenveil
