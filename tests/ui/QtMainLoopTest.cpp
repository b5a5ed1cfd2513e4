// The Qt main loop on a real event loop (no display needed): ordering, timers, descriptor
// watches, and SIGTERM reaching the shutdown sequence of a running application.
#include "platform/x11/QtMainLoop.h"

#include "app/LumenveilApp.h"
#include "app/MenuBar.h"
#include "platform/fake/FakePlatform.h"
#include "platform/x11/QtApplication.h"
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

class QtMainLoopTest : public ::testing::Test {
protected:
    // Runs the Qt loop until the condition holds or a second passes.
    template <class Condition> bool spinUntil(Condition condition) {
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.start(1000);
        while (!condition() && deadline.isActive()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        return condition();
    }

    QCoreApplication app{argc, argv};
    QtMainLoop loop;
};

TEST_F(QtMainLoopTest, PostedTasksRunInOrderOnALaterTurn) {
    std::vector<int> order;
    loop.post([&] { order.push_back(1); });
    loop.post([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(spinUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(QtMainLoopTest, TimersRepeatUntilCancelledAndOneShotsEnd) {
    int repeating = 0;
    int once = 0;
    auto timer = loop.schedule(0.01, 0.001, true, [&] { ++repeating; });
    auto single = loop.schedule(0.01, 0, false, [&] { ++once; });
    EXPECT_TRUE(spinUntil([&] { return repeating >= 3; }));
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(single.isActive());
    timer.cancel();
    const int seen = repeating;
    spinUntil([] { return false; });
    EXPECT_EQ(repeating, seen);
    EXPECT_GE(loop.uptime(), 0.03);
}

TEST_F(QtMainLoopTest, WatcherRunsWhenTheDescriptorHasData) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int calls = 0;
    auto watch = loop.watchReadable(fds[0], [&] {
        char c;
        ASSERT_EQ(::read(fds[0], &c, 1), 1);
        ++calls;
    });
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    EXPECT_TRUE(spinUntil([&] { return calls == 1; }));
    ::close(fds[0]);
    ::close(fds[1]);
}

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
