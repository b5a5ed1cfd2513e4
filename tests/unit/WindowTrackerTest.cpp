#include "TrackerFixture.h"
#include "tracking/OnScreenWindows.h"

#include <gmock/gmock.h>

namespace lumenveil {
namespace {

using testing::TrackerFixture;
using WindowTrackerTest = TrackerFixture;

// No turn of the loop runs here, so the single delivery was made inside start() itself, and the
// second start() added neither observers, timer nor delivery.
TEST_F(WindowTrackerTest, StartTwiceRegistersOnceAndAlwaysDeliversOnce) {
    tracker->start();
    tracker->start();
    EXPECT_EQ(fake.workspace.observerCount(), 5u);
    EXPECT_TRUE(fake.windowServer.watched());
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].size(), 2u);
    EXPECT_EQ(lastFrontmost, 100);
    EXPECT_TRUE(tracker->isPolling());
    ASSERT_EQ(fake.mainLoop.activeTimers().size(), 1u);
    EXPECT_DOUBLE_EQ(fake.mainLoop.activeTimers()[0].interval, 0.1);
    EXPECT_DOUBLE_EQ(fake.mainLoop.activeTimers()[0].tolerance, 0.01);
}

TEST_F(WindowTrackerTest, PollCallsBackOnlyWhenTheSignatureChanges) {
    startTracking();
    // At 0.1 s a poll, 0.35 s holds three polls, at 0.1, 0.2 and 0.3; with the read at the start
    // that makes four.
    fake.mainLoop.advance(0.35);
    EXPECT_TRUE(deliveries.empty()) << "nothing changed";
    EXPECT_GE(fake.windowServer.listReads, 4);

    // Ids, owners' pids and bounds stay as they were, so the poll sees no change worth delivering.
    fake.windowServer.setWindows({Window{1, 100, {100, 100, 400, 300}, 0, 1.0, "Editor", "Renamed"},
                                  Window{2, 200, {600, 200, 500, 400}}});
    fake.mainLoop.advance(0.1);
    EXPECT_TRUE(deliveries.empty()) << "a title change is not worth a redraw";
    EXPECT_EQ(tracker->cachedWindows()[0].windowName, "Notes") << "the cache keeps the old list";

    fake.windowServer.moveWindow(2, {640, 200, 500, 400});
    fake.mainLoop.advance(0.1);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0][1].bounds.x, 640);

    // The windows are the same as before: the frontmost pid alone is enough to change the
    // signature.
    fake.workspace.frontmostPID.reset();
    fake.mainLoop.advance(0.1);
    EXPECT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(lastFrontmost, std::nullopt);
}

// The platform says the list changed after reading it: the tracker reads it then, without
// waiting for its poll, and no more than once a display frame however often it is told.
TEST_F(WindowTrackerTest, AnnouncedChangesAreReadAtOnceAndAtMostOnceAFrame) {
    startTracking();
    fake.windowServer.moveWindow(2, {640, 200, 500, 400});
    fake.windowServer.announceChange();
    ASSERT_EQ(deliveries.size(), 1u) << "no turn of the loop in between";
    EXPECT_EQ(deliveries[0][1].bounds.x, 640);

    fake.windowServer.moveWindow(2, {680, 200, 500, 400});
    // The first announcement of this frame is put off and the second joins it; one read at the
    // frame's end delivers for both.
    fake.windowServer.announceChange();
    fake.windowServer.announceChange();
    EXPECT_EQ(deliveries.size(), 1u) << "within the same frame";
    fake.mainLoop.advance(WindowTracker::kDragTickInterval);
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[1][1].bounds.x, 680);

    tracker->stop();
    fake.windowServer.announceChange();
    EXPECT_EQ(deliveries.size(), 2u) << "not watched once stopped";
}

// A click brings both a workspace event and the list's change in one turn: one delivery.
TEST_F(WindowTrackerTest, AWorkspaceEventAndAnAnnouncedChangeDeliverOnce) {
    startTracking();
    fake.mainLoop.advance(1);
    // Either one alone would deliver: the event even when nothing changed, the announcement
    // because the frontmost pid is new. Together they must not deliver twice.
    fake.workspace.frontmostPID = 200;
    fake.workspace.emit(WorkspaceEvent::didActivateApplication);
    fake.windowServer.announceChange();
    fake.mainLoop.runUntilIdle();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(lastFrontmost, 200);
}

// Where the platform tells every change, the tracker takes what it hands over: no polling, no
// reading of the list to learn what changed, a retitled window no redraw.
class PushedChangesTest : public TrackerFixture {
protected:
    PushedChangesTest() { fake.windowServer.setTellsChanges(true); }
    std::optional<WindowTracker::DragTarget> dragTarget() override { return target; }
    std::optional<WindowTracker::DragTarget> target;
};

TEST_F(PushedChangesTest, TakesWhatIsToldWithoutPollingOrReading) {
    startTracking();
    EXPECT_FALSE(tracker->isPolling());
    EXPECT_TRUE(fake.mainLoop.activeTimers().empty());
    // The platform's first news is news whatever it holds.
    fake.windowServer.announceChange();
    deliveries.clear();
    fake.mainLoop.advance(WindowTracker::kDragTickInterval);
    const int reads = fake.windowServer.listReads;

    fake.windowServer.setWindows({Window{1, 100, {100, 100, 400, 300}, 0, 1.0, "Editor", "Renamed"},
                                  Window{2, 200, {600, 200, 500, 400}}});
    fake.windowServer.announceChange();
    EXPECT_TRUE(deliveries.empty()) << "a title change is not worth a redraw";
    EXPECT_EQ(tracker->cachedWindows()[0].windowName, "Renamed") << "but it is kept";

    fake.mainLoop.advance(WindowTracker::kDragTickInterval);
    fake.windowServer.moveWindow(2, {640, 200, 500, 400});
    fake.windowServer.announceChange();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0][1].bounds.x, 640);

    fake.mainLoop.advance(1.0);
    fake.workspace.frontmostPID = 200;
    fake.workspace.emit(WorkspaceEvent::didActivateApplication);
    fake.mainLoop.runUntilIdle();
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(lastFrontmost, 200);
    EXPECT_EQ(fake.windowServer.listReads, reads) << "nothing read after the start";

    tracker->setPollInterval(0.1);
    EXPECT_FALSE(tracker->isPolling()) << "a drag's end does not start a poll";
}

TEST_F(PushedChangesTest, WhatIsToldDuringADragIsTakenAtItsEnd) {
    target = WindowTracker::DragTarget{1, {100, 100, 400, 300}};
    tracker->setDragFollowEnabled(true);
    startTracking();
    fake.pointer.position = {300, 800};
    fake.eventMonitors.emitGlobal(InputEvent{EventType::leftMouseDown});
    fake.mainLoop.runUntilIdle();
    // Another window closes while the press is held.
    fake.windowServer.removeWindow(2);
    fake.windowServer.announceChange();
    EXPECT_TRUE(deliveries.empty()) << "held while the drag is followed";

    fake.eventMonitors.emitGlobal(InputEvent{EventType::leftMouseUp});
    fake.mainLoop.runUntilIdle();
    ASSERT_FALSE(deliveries.empty());
    EXPECT_EQ(deliveries.back().size(), 1u) << "the closed window is gone once the drag ends";
}

// Runs the same test once for each kind of event, with a new tracker every time.
class WorkspaceEvents : public TrackerFixture,
                        public ::testing::WithParamInterface<WorkspaceEvent> {};

TEST_P(WorkspaceEvents, CallBackOnALaterTurnEvenWhenNothingChanged) {
    startTracking();
    // The list is still the one delivered at the start, so a delivery here comes from the event
    // and not from a changed signature.
    fake.workspace.emit(GetParam());
    EXPECT_TRUE(deliveries.empty()) << "not inside the notification";
    fake.mainLoop.runUntilIdle();
    EXPECT_EQ(deliveries.size(), 1u);
}

// Five kinds, as many as the observers that start() registers.
INSTANTIATE_TEST_SUITE_P(All, WorkspaceEvents,
                         ::testing::Values(WorkspaceEvent::didActivateApplication,
                                           WorkspaceEvent::activeSpaceDidChange,
                                           WorkspaceEvent::didHideApplication,
                                           WorkspaceEvent::didUnhideApplication,
                                           WorkspaceEvent::didTerminateApplication));

TEST_F(WindowTrackerTest, StopThenStartRegistersAgainAndDeliversOnce) {
    startTracking();
    tracker->stop();
    EXPECT_EQ(fake.workspace.observerCount(), 0u);
    EXPECT_FALSE(fake.windowServer.watched()) << "the list may stop listening";
    EXPECT_FALSE(tracker->isPolling());
    // A running timer would have read about ten more times in this second; the one read counted
    // below is the start's.
    fake.mainLoop.advance(1.0);
    EXPECT_EQ(fake.windowServer.listReads, 1) << "no polling while stopped";
    EXPECT_EQ(tracker->cachedWindows().size(), 2u) << "the cache survives a stop";

    // The cache still holds this same list, yet starting again delivers it.
    tracker->start();
    EXPECT_EQ(fake.workspace.observerCount(), 5u);
    EXPECT_TRUE(fake.windowServer.watched());
    EXPECT_TRUE(tracker->isPolling());
    EXPECT_EQ(deliveries.size(), 1u);
}

TEST_F(WindowTrackerTest, PollIntervalKeepsTheTimerForTinyChanges) {
    startTracking();
    const auto firstFire = fake.mainLoop.activeTimers()[0].nextFire;
    // Only 5 ms away from the present interval: the timer keeps its next firing time, and
    // interval() goes on reporting 0.1 and not the value asked for.
    tracker->setPollInterval(0.105);
    ASSERT_EQ(fake.mainLoop.activeTimers().size(), 1u);
    EXPECT_EQ(fake.mainLoop.activeTimers()[0].nextFire, firstFire) << "same timer";
    EXPECT_DOUBLE_EQ(tracker->interval(), 0.1);

    // Zero turns polling off without stopping the tracker, and a positive interval turns it on
    // again without another start().
    tracker->setPollInterval(0);
    EXPECT_FALSE(tracker->isPolling());
    tracker->setPollInterval(0.1);
    EXPECT_TRUE(tracker->isPolling());
}

TEST_F(WindowTrackerTest, MergeOfAnUnknownWindowPutsItFirstAndAlwaysCallsBack) {
    startTracking();
    WindowRecord sheet;
    sheet.windowID = 9;
    sheet.bounds = {0, 0, 10, 10};
    tracker->mergeWindow(sheet);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].size(), 3u);
    EXPECT_EQ(deliveries[0][0].windowID, 9u);

    // The sheet now comes first, so window 2 has moved from index 1 to index 2.
    auto moved = tracker->cachedWindows()[2];
    moved.bounds.x += 1;
    tracker->mergeWindow(moved);
    EXPECT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(tracker->cachedWindows().size(), 3u) << "replaced in place";
    EXPECT_EQ(tracker->cachedWindows()[2].bounds.x, moved.bounds.x);
    // The signature has to follow the merged cache, since the next poll compares against it.
    EXPECT_EQ(tracker->lastSignature(), windowListSignature(tracker->cachedWindows(), 100));
}

// The event has queued its refresh when the tracker goes; the queued work has to notice that and
// neither touch the tracker nor deliver.
TEST_F(WindowTrackerTest, QueuedWorkDoesNothingOnceTheTrackerIsGone) {
    startTracking();
    fake.workspace.emit(WorkspaceEvent::didActivateApplication);
    tracker.reset();
    fake.mainLoop.advance(1.0);
    EXPECT_TRUE(deliveries.empty());
}

TEST_F(WindowTrackerTest, QueuedForcedRefreshStillRunsAfterStopWhileTheTrackerLives) {
    startTracking();
    fake.workspace.emit(WorkspaceEvent::didHideApplication);
    // Stopping removes the observers but does not take back a refresh that is already queued.
    tracker->stop();
    fake.mainLoop.runUntilIdle();
    EXPECT_EQ(deliveries.size(), 1u);
}

TEST_F(WindowTrackerTest, UnreadableListIsDeliveredAsEmpty) {
    startTracking();
    // Going from two windows to none changes the signature, so the ordinary poll delivers the
    // empty list.
    fake.windowServer.setUnreadable(true);
    fake.mainLoop.advance(0.1);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_TRUE(deliveries[0].empty());
}

} // namespace
} // namespace lumenveil
