/*
 * Pins down the order and lifetime rules of the hand-driven main loop. Posted tasks, timers and
 * descriptor watchers run while a test calls advance or runUntilIdle, and the handle returned by a
 * registration decides how long its callback stays active.
 */
#include "platform/fake/FakeMainLoop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace lumenveil {
namespace {

using ::testing::ElementsAre;

TEST(FakeMainLoop, RunsTimersInDueOrderWithTheirPostedTasksInBetween) {
    FakeMainLoop loop;
    std::vector<std::string> log;
    auto late = loop.schedule(0.3, 0, false, [&] { log.push_back("late"); });
    auto early = loop.schedule(0.1, 0, false, [&] {
        log.push_back("early");
        loop.post([&] { log.push_back("posted by early"); });
    });
    // Same due time as "early": creation order decides.
    auto tie = loop.schedule(0.1, 0, false, [&] { log.push_back("tie"); });
    loop.post([&] { log.push_back("posted"); });

    // Reaches 0.2, past both timers due at 0.1 but short of 0.3. A task posted by a timer runs
    // before the next timer, even one due at the same instant.
    loop.advance(0.2);
    EXPECT_THAT(log, ElementsAre("posted", "early", "posted by early", "tie"));
    EXPECT_DOUBLE_EQ(loop.uptime(), 0.2);
    loop.advance(0.2);
    EXPECT_EQ(log.back(), "late");
    EXPECT_FALSE(early.isActive());
}

TEST(FakeMainLoop, RepeatingTimerFiresEveryIntervalUntilItsHandleGoes) {
    FakeMainLoop loop;
    int fired = 0;
    {
        auto timer = loop.schedule(0.1, 0.01, true, [&] { ++fired; });
        ASSERT_EQ(loop.activeTimers().size(), 1u);
        EXPECT_DOUBLE_EQ(loop.activeTimers()[0].tolerance, 0.01);
        // Fires at 0.1, 0.2, 0.3, 0.4 and 0.5; the spare half interval keeps rounding from
        // deciding the count.
        loop.advance(0.55);
        EXPECT_EQ(fired, 5);
    }
    loop.advance(1.0);
    EXPECT_EQ(fired, 5);
    EXPECT_TRUE(loop.activeTimers().empty());
}

TEST(FakeMainLoop, TimerCancelledByAnEarlierTimerAtTheSameInstantDoesNotFire) {
    FakeMainLoop loop;
    bool secondFired = false;
    Registration second;
    // Captures second by reference, because that handle is filled in after this timer is made.
    auto first = loop.schedule(0.1, 0, false, [&] { second.cancel(); });
    second = loop.schedule(0.1, 0, false, [&] { secondFired = true; });
    loop.advance(0.1);
    EXPECT_FALSE(secondFired);
}

TEST(FakeMainLoop, WatcherRunsWhenItsDescriptorBecomesReadable) {
    FakeMainLoop loop;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int calls = 0;
    auto watch = loop.watchReadable(fds[0], [&] {
        char c;
        // Takes the byte out, or the descriptor would stay readable and the watcher would be due
        // again.
        ASSERT_EQ(::read(fds[0], &c, 1), 1);
        ++calls;
    });
    loop.runUntilIdle();
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    loop.runUntilIdle();
    EXPECT_EQ(calls, 1);
    watch.cancel();
    // This byte stays unread, so the descriptor is readable and the cancel alone explains the
    // missing call.
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    loop.runUntilIdle();
    EXPECT_EQ(calls, 1);
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace
} // namespace lumenveil
