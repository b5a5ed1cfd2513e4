// SIGTERM reaching the shutdown sequence of an application running on the Qt loop (what the
// loop itself promises is checked beside the fake loop's, in MainLoopContractTest).
#include "platform/qt/QtMainLoop.h"

#include "app/LumenveilApp.h"
#include "app/MenuBar.h"
#include "platform/fake/FakePlatform.h"
#include "platform/qt/QtApplication.h"
#include "prefs/SettingsStore.h"

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <unistd.h>

namespace lumenveil {
namespace {

int argc = 1;
char name[] = "lumenveil-tests";
char* argv[] = {name, nullptr};

struct CountingMenuBar final : MenuBar {
    explicit CountingMenuBar(int& c)
        : tearDowns(c) {}
    void toggleAll() override {}
    void tearDown() override { ++tearDowns; }
    int& tearDowns;
};

// Runs the application on the Qt loop, sends it SIGTERM twice and exits with its exit code,
// after saying how often the shutdown sequence ran.
[[noreturn]] void runUntilSigterm() {
    QCoreApplication app(argc, argv);
    FakePlatform fake;
    QtMainLoop loop;
    QtApplication application;
    Platform platform = fake.platform();
    Platform real{loop,
                  application,
                  platform.systemVersion,
                  platform.updater,
                  platform.windowServer,
                  platform.workspace,
                  platform.screens,
                  platform.pointer,
                  platform.eventMonitors,
                  platform.displayLinks,
                  platform.panelFactory,
                  platform.appearance,
                  platform.wallpaper,
                  platform.imageCodec,
                  platform.fileBookmarks,
                  platform.hotkeyService,
                  platform.keyboardLayout,
                  platform.functionKeyMonitor,
                  platform.accessibilityTrust,
                  platform.backgroundWork};
    SettingsStore store(loop);
    int tearDowns = 0;
    LumenveilApp::Components components;
    components.makeMenuBar = [&](AppDelegate&) {
        return std::make_unique<CountingMenuBar>(tearDowns);
    };
    LumenveilApp lumenveil(real, store, {"lumenveil"}, std::move(components));
    QTimer::singleShot(200, [] {
        ::kill(::getpid(), SIGTERM);
        ::kill(::getpid(), SIGTERM);
    });
    const int code = lumenveil.run();
    std::cerr << "shutdowns=" << tearDowns << std::endl;
    std::exit(code);
}

// SIGTERM while running: the shutdown sequence runs once and the process exits with 0.
TEST(QtApplicationProcess, SigtermRunsShutdownOnceAndExitsZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runUntilSigterm(), ::testing::ExitedWithCode(0), "shutdowns=1");
}

} // namespace
} // namespace lumenveil
