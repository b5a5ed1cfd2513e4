// What every main loop promises, checked on the Qt loop (real time) and the fake one (virtual
// time) alike, so that the fake the core's tests run on cannot drift from the real loop.
#include "platform/fake/FakeMainLoop.h"
#include "platform/qt/QtMainLoop.h"

#include <QCoreApplication>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace lumenveil {
namespace {

int argc = 1;
char name[] = "lumenveil-tests";
char* argv[] = {name, nullptr};

// Each loop with the way a test lets its time pass.
struct QtLoopDriver {
    QCoreApplication app{argc, argv};
    QtMainLoop loop;
    // Turns the loop until the condition holds or the time is up.
    bool spinUntil(const std::function<bool()>& condition, double seconds) {
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.start(static_cast<int>(seconds * 1000));
        while (!condition() && deadline.isActive()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        return condition();
    }
};

struct FakeLoopDriver {
    FakeMainLoop loop;
    // Moves virtual time on in small steps (descriptors included) until the time is up.
    bool spinUntil(const std::function<bool()>& condition, double seconds) {
        for (int step = 0; step < static_cast<int>(seconds * 100) && !condition(); ++step) {
            loop.advance(0.01);
        }
        return condition();
    }
};

template <class Driver> class MainLoopContract : public ::testing::Test {
protected:
    Driver driver;
    MainLoop& loop() { return driver.loop; }
    // Until the condition holds, a second at most.
    bool spinUntil(const std::function<bool()>& condition) {
        return driver.spinUntil(condition, 1.0);
    }
    // Long enough for anything still due to show: a tenth of a second.
    void spinAWhile() {
        driver.spinUntil([] { return false; }, 0.1);
    }
};

using Drivers = ::testing::Types<QtLoopDriver, FakeLoopDriver>;
class DriverNames {
public:
    template <class T> static std::string GetName(int) {
        return std::is_same_v<T, QtLoopDriver> ? "Qt" : "Fake";
    }
};
TYPED_TEST_SUITE(MainLoopContract, Drivers, DriverNames);

TYPED_TEST(MainLoopContract, PostedTasksRunInOrderOnALaterTurnAfterThoseQueuedBefore) {
    std::vector<int> order;
    this->loop().post([&] {
        order.push_back(1);
        this->loop().post([&] { order.push_back(3); });
    });
    this->loop().post([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty()) << "never inline";
    EXPECT_TRUE(this->spinUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TYPED_TEST(MainLoopContract, TimersRepeatUntilCancelledAndOneShotsEnd) {
    int repeating = 0;
    int once = 0;
    auto timer = this->loop().schedule(0.01, 0.001, true, [&] { ++repeating; });
    auto single = this->loop().schedule(0.01, 0, false, [&] { ++once; });
    EXPECT_TRUE(single.isActive());
    EXPECT_TRUE(this->spinUntil([&] { return repeating >= 3; }));
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(single.isActive()) << "a one-shot ends once it fired";
    timer.cancel();
    const int seen = repeating;
    this->spinAWhile();
    EXPECT_EQ(repeating, seen) << "nothing after the cancel";
    EXPECT_GE(this->loop().uptime(), 0.03);
}

TYPED_TEST(MainLoopContract, ATimerCancelledFromAnotherCallbackNeverFires) {
    bool fired = false;
    auto registration = std::make_shared<Registration>();
    auto first = this->loop().schedule(0.01, 0, false, [&] { registration->cancel(); });
    *registration = this->loop().schedule(0.05, 0, false, [&] { fired = true; });
    this->spinAWhile();
    EXPECT_FALSE(fired);
}

TYPED_TEST(MainLoopContract, AWatchRunsWhenItsDescriptorHasDataAndNotOnceCancelled) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int calls = 0;
    auto watch = this->loop().watchReadable(fds[0], [&] {
        char c;
        ASSERT_EQ(::read(fds[0], &c, 1), 1);
        ++calls;
    });
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    EXPECT_TRUE(this->spinUntil([&] { return calls == 1; }));
    watch.cancel();
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    this->spinAWhile();
    EXPECT_EQ(calls, 1);
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace
} // namespace lumenveil
