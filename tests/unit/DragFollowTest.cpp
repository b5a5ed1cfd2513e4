/*
 * Tests following a window drag at two levels: first the state machine alone, one observation at a
 * time, then the tracker that drives it from mouse events, display frames and timers. A press
 * inside the target arms the machine and suspends polling, a moved frame turns that into a drag,
 * and the release lets it settle until the window holds still and polling resumes. Fakes stand in
 * for the window server, main loop, display links and event monitors, so a test moves the window
 * first and then advances the clock or ticks a frame to have it noticed.
 */
#include "TrackerFixture.h"

#include <gmock/gmock.h>

namespace lumenveil {
namespace {

using testing::TrackerFixture;

// ---- The state machine on its own ----

struct ObserveCase {
    // Also becomes the last part of the test's name, so it must be unique within the table and
    // hold only letters and digits.
    const char* name;
    WindowDragFollowPhase before;
    std::uint32_t windowID;
    Rect frame;
    // The time of the observation in seconds; only the settling rows depend on it.
    double uptime;
    WindowDragFollowPhase after;
    friend std::ostream& operator<<(std::ostream& out, const ObserveCase& c) {
        return out << c.name;
    }
};

class Observe : public ::testing::TestWithParam<ObserveCase> {};

// One observation per case, starting from a given phase, so every transition is checked without
// the steps that would lead up to it.
TEST_P(Observe, StepsAsTheTableSays) {
    WindowDragFollowStateMachine machine{GetParam().before};
    machine.observe(GetParam().windowID, GetParam().frame, GetParam().uptime);
    EXPECT_EQ(machine.phase, GetParam().after);
}

// Equal to the frame of window 1 in the tracker tests below, which compare against it too.
constexpr Rect kAnchor{100, 100, 400, 300};
using dragphase::Armed;
using dragphase::Dragging;
using dragphase::Idle;
using dragphase::Settling;

// Movement counts only beyond half a point: an x of 100.5 stays armed, 100.6 starts the drag.
// Comparisons with NaN are false, so such a frame does not count as moved. Settling ends once the
// window has held still for 0.1 seconds: from 1.0, an observation at 1.09 is too soon and one at
// 1.1 ends it. A move to x 202 replaces the last frame and restarts the wait at 1.5, but the
// anchor stays. An observation of another window changes nothing, and no observation ends Dragging
// here.
INSTANTIATE_TEST_SUITE_P(
    Cases, Observe,
    ::testing::Values(
        ObserveCase{"IdleStaysIdle", Idle{}, 1, {0, 0, 1, 1}, 5, Idle{}},
        ObserveCase{"ArmedHalfAPointAway",
                    Armed{1, kAnchor},
                    1,
                    {100.5, 100, 400, 300},
                    5,
                    Armed{1, kAnchor}},
        ObserveCase{"ArmedMovedFarEnough",
                    Armed{1, kAnchor},
                    1,
                    {100.6, 100, 400, 300},
                    5,
                    Dragging{1, kAnchor}},
        ObserveCase{
            "ArmedResized", Armed{1, kAnchor}, 1, {100, 100, 401, 300}, 5, Dragging{1, kAnchor}},
        ObserveCase{
            "ArmedOtherWindow", Armed{1, kAnchor}, 2, {900, 900, 1, 1}, 5, Armed{1, kAnchor}},
        ObserveCase{"ArmedNotANumberIsClose",
                    Armed{1, kAnchor},
                    1,
                    {std::nan(""), 100, 400, 300},
                    5,
                    Armed{1, kAnchor}},
        ObserveCase{"DraggingUnchanged",
                    Dragging{1, kAnchor},
                    1,
                    {900, 900, 1, 1},
                    5,
                    Dragging{1, kAnchor}},
        ObserveCase{"SettlingTooSoon",
                    Settling{1, kAnchor, {200, 100, 400, 300}, 1.0},
                    1,
                    {200, 100, 400, 300},
                    1.09,
                    Settling{1, kAnchor, {200, 100, 400, 300}, 1.0}},
        ObserveCase{"SettlingHeldStill",
                    Settling{1, kAnchor, {200, 100, 400, 300}, 1.0},
                    1,
                    {200.2, 100, 400, 300},
                    1.1,
                    Idle{}},
        ObserveCase{"SettlingMovedAgain",
                    Settling{1, kAnchor, {200, 100, 400, 300}, 1.0},
                    1,
                    {202, 100, 400, 300},
                    1.5,
                    Settling{1, kAnchor, {202, 100, 400, 300}, 1.5}},
        ObserveCase{"SettlingOtherWindow",
                    Settling{1, kAnchor, {200, 100, 400, 300}, 1.0},
                    2,
                    {200, 100, 400, 300},
                    9,
                    Settling{1, kAnchor, {200, 100, 400, 300}, 1.0}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- The tracker following a drag ----

class DragFollowTest : public TrackerFixture {
protected:
    DragFollowTest() {
        // Window 1 at (100, 100, 400, 300) in window-list space lies at y 680...980 on the
        // 1080-point primary display in screen space.
        tracker->setDragFollowEnabled(true);
        startTracking();
    }

    // Runs the loop after the event, so that work the event queued is done before the test looks
    // at the result.
    void mouse(EventType type) {
        fake.eventMonitors.emitGlobal(InputEvent{type});
        fake.mainLoop.runUntilIdle();
    }
    // Screen space counts y upwards: 1080 - 800 is 280 in window-list space, inside the window's
    // 100 to 400.
    void pressInsideWindow() {
        fake.pointer.position = {300, 800};
        mouse(EventType::leftMouseDown);
    }
    // Compares only the kind of phase. The values inside the argument are ignored, so Armed{}
    // matches an armed phase for any window and anchor.
    bool isPhase(auto phase) const {
        return std::holds_alternative<decltype(phase)>(tracker->dragMachine().phase);
    }

    // Lets each test choose what a press can grab. The member below gets its value before the
    // constructor body runs, so it is already set when tracking starts.
    std::optional<WindowTracker::DragTarget> dragTarget() override { return target; }
    std::optional<WindowTracker::DragTarget> target =
        WindowTracker::DragTarget{1, {100, 100, 400, 300}};
};

TEST_F(DragFollowTest, FullDragSuspendsPollingFollowsAtDisplayRateAndHandsBack) {
    pressInsideWindow();
    ASSERT_TRUE(isPhase(Armed{}));
    EXPECT_FALSE(tracker->isPolling());
    EXPECT_TRUE(tracker->dragTimersRunning());
    EXPECT_EQ(fake.displayLinks.activeCount(), 1u);
    EXPECT_TRUE(deliveries.empty()) << "a press alone calls nothing";
    EXPECT_EQ(dragRefreshes, 0);

    // The window moves; the display link picks it up on its next frame. The delivery renders,
    // so no separate refresh follows.
    fake.windowServer.moveWindow(1, {150, 120, 400, 300});
    fake.displayLinks.tick();
    EXPECT_TRUE(isPhase(Dragging{}));
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries.back()[0].bounds.x, 150);
    EXPECT_EQ(dragRefreshes, 0);
    // Kept to show that the next step of the drag does not read the whole window list again.
    const int listReads = fake.windowServer.listReads;

    // With a display link, no fallback timer steps the drag a second time each frame.
    fake.windowServer.moveWindow(1, {200, 140, 400, 300});
    // Time passes here without a display frame, so a timer that also stepped the drag would show
    // up as a second delivery.
    fake.mainLoop.advance(1.0 / 60);
    EXPECT_EQ(deliveries.size(), 1u);
    fake.displayLinks.tick();
    EXPECT_EQ(fake.windowServer.listReads, listReads) << "only the one window is read";
    EXPECT_EQ(deliveries.back()[0].bounds.x, 200);
    // A frame in which the window held still delivers nothing.
    fake.mainLoop.advance(1.0 / 60);
    fake.displayLinks.tick();
    EXPECT_EQ(deliveries.size(), 2u);

    // The release does not end a real drag at once. The last frame is the one from the latest
    // step, the anchor is still the frame at the press, and polling stays off until the window has
    // settled.
    mouse(EventType::leftMouseUp);
    ASSERT_TRUE(isPhase(Settling{}));
    EXPECT_EQ(std::get<Settling>(tracker->dragMachine().phase).lastFrame,
              (Rect{200, 140, 400, 300}));
    EXPECT_EQ(std::get<Settling>(tracker->dragMachine().phase).anchor, kAnchor);
    EXPECT_FALSE(tracker->isPolling());

    // Twelve frames are 0.2 seconds, twice the 0.1 that the window has to hold still.
    for (int frame = 0; frame < 12; ++frame) {
        fake.mainLoop.advance(1.0 / 60);
        fake.displayLinks.tick();
    }
    EXPECT_TRUE(isPhase(Idle{}));
    EXPECT_FALSE(tracker->dragTimersRunning());
    EXPECT_EQ(fake.displayLinks.activeCount(), 0u);
    EXPECT_TRUE(tracker->isPolling());
    EXPECT_DOUBLE_EQ(tracker->interval(), 0.1);
}

// The first motion steps the drag at x 150 and the other fifteen fall within the same frame. The
// loop ends at 16 ms; two more make 18, past the 16.7 ms of a frame, so the next motion steps
// again and delivers the x of 165 reached meanwhile.
TEST_F(DragFollowTest, PointerMotionStepsTheDragAtMostOnceAFrame) {
    pressInsideWindow();
    // A thousand-hertz mouse over one frame, the window moving with it.
    for (int motion = 0; motion < 16; ++motion) {
        fake.windowServer.moveWindow(1, {150.0 + motion, 120, 400, 300});
        mouse(EventType::leftMouseDragged);
        fake.mainLoop.advance(0.001);
    }
    EXPECT_EQ(deliveries.size(), 1u);
    // A frame after the first step, the next motion steps again.
    fake.mainLoop.advance(0.002);
    mouse(EventType::leftMouseDragged);
    EXPECT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries.back()[0].bounds.x, 165);
    // The display link's frame right after a motion step is drawn already.
    fake.windowServer.moveWindow(1, {170, 120, 400, 300});
    // This frame comes at the same clock time as the motion step before it, so it is skipped. The
    // move to x 170 is not lost: the frame 1/60 second later delivers it.
    fake.displayLinks.tick();
    EXPECT_EQ(deliveries.size(), 2u);
    fake.mainLoop.advance(1.0 / 60);
    fake.displayLinks.tick();
    EXPECT_EQ(deliveries.size(), 3u);
    EXPECT_EQ(deliveries.back()[0].bounds.x, 170);
}

// A press that never became a drag has nothing to settle, so the phase goes from Armed straight to
// Idle and polling is back at once.
TEST_F(DragFollowTest, ClickWithoutMovementEndsAtTheRelease) {
    pressInsideWindow();
    mouse(EventType::leftMouseUp);
    EXPECT_TRUE(isPhase(Idle{}));
    EXPECT_TRUE(tracker->isPolling());
    EXPECT_FALSE(tracker->dragTimersRunning());
    EXPECT_EQ(deliveries.size(), 1u) << "the release merges a fresh reading";
    EXPECT_EQ(dragRefreshes, 0) << "the delivery renders; nothing more is needed";
}

TEST_F(DragFollowTest, ReleaseWhileIdleRefreshesOnceAndKeepsThePollTimer) {
    // The next firing time is compared as well as the number of timers, since a timer replaced by
    // a new one would leave the number the same.
    const auto timerBefore = fake.mainLoop.activeTimers();
    mouse(EventType::leftMouseUp);
    EXPECT_EQ(dragRefreshes, 1);
    EXPECT_TRUE(deliveries.empty());
    ASSERT_EQ(fake.mainLoop.activeTimers().size(), 1u);
    EXPECT_EQ(fake.mainLoop.activeTimers()[0].nextFire, timerBefore[0].nextFire);
}

TEST_F(DragFollowTest, PressOutsideTheTargetChangesNothing) {
    // Inside the window's rectangle before the flip, outside after it.
    fake.pointer.position = {300, 150};
    mouse(EventType::leftMouseDown);
    EXPECT_TRUE(isPhase(Idle{}));
    EXPECT_TRUE(tracker->isPolling());

    // The pointer is now inside the rectangle, but with no target there is nothing to arm for.
    target.reset();
    pressInsideWindow();
    EXPECT_TRUE(isPhase(Idle{}));
}

TEST_F(DragFollowTest, DragEventsTickExceptInStandardMode) {
    pressInsideWindow();
    fake.windowServer.moveWindow(1, {150, 120, 400, 300});
    // The display link is not ticked in this test, so the motion events alone can notice that the
    // window has moved. In standard mode they do not step the drag, and it stays armed.
    tracker->setDragRefreshMode(DragRefreshMode::standard);
    mouse(EventType::leftMouseDragged);
    EXPECT_TRUE(isPhase(Armed{}));
    tracker->setDragRefreshMode(DragRefreshMode::high);
    mouse(EventType::leftMouseDragged);
    EXPECT_TRUE(isPhase(Dragging{}));
}

TEST_F(DragFollowTest, WithoutADisplayLinkTheFallbackTimerDrivesTheDrag) {
    // Set before the press, so that the drag starts without a link and only the timer can notice
    // the move.
    fake.displayLinks.available = false;
    pressInsideWindow();
    fake.windowServer.moveWindow(1, {150, 120, 400, 300});
    fake.mainLoop.advance(1.0 / 60);
    EXPECT_TRUE(isPhase(Dragging{}));
}

TEST_F(DragFollowTest, SettlingGivesUpWhenTheWindowIsGone) {
    // The fallback timer keeps time here by itself.
    fake.displayLinks.available = false;
    pressInsideWindow();
    fake.windowServer.moveWindow(1, {150, 120, 400, 300});
    fake.mainLoop.advance(1.0 / 60);
    mouse(EventType::leftMouseUp);
    fake.windowServer.removeWindow(1);
    // Counted after the release, so that only refreshes during and after the wait are compared.
    const int refreshes = dragRefreshes;
    fake.mainLoop.advance(0.9);
    EXPECT_TRUE(isPhase(Settling{})) << "still waiting";
    EXPECT_EQ(dragRefreshes, refreshes) << "unreadable ticks call nothing";
    // An unreadable window never holds still, so settling needs a time limit. It is still waiting
    // 0.9 seconds after the release and has given up by 1.1, with one refresh at the end.
    fake.mainLoop.advance(0.2);
    EXPECT_TRUE(isPhase(Idle{}));
    EXPECT_FALSE(tracker->dragTimersRunning());
    EXPECT_TRUE(tracker->isPolling());
    EXPECT_EQ(dragRefreshes, refreshes + 1);
}

TEST_F(DragFollowTest, SwitchingOnOffOnLeavesOnePairOfMonitors) {
    EXPECT_EQ(fake.eventMonitors.globalCount(), 1u);
    EXPECT_EQ(fake.eventMonitors.localCount(), 1u);
    tracker->setDragFollowEnabled(false);
    EXPECT_EQ(fake.eventMonitors.globalCount(), 0u);
    // With following on, a release while idle refreshes once; here the monitors are gone and the
    // event reaches nobody.
    mouse(EventType::leftMouseUp);
    EXPECT_EQ(dragRefreshes, 0);
    tracker->setDragFollowEnabled(true);
    // The second call must not add monitors, or each mouse event would be handled twice.
    tracker->setDragFollowEnabled(true);
    EXPECT_EQ(fake.eventMonitors.globalCount(), 1u);
    EXPECT_EQ(fake.eventMonitors.localCount(), 1u);
}

// Switching off skips settling: the phase is Idle at once, and polling returns because the tracker
// itself is still running.
TEST_F(DragFollowTest, SwitchingOffMidDragResumesPolling) {
    pressInsideWindow();
    tracker->setDragFollowEnabled(false);
    EXPECT_TRUE(isPhase(Idle{}));
    EXPECT_FALSE(tracker->dragTimersRunning());
    EXPECT_TRUE(tracker->isPolling());
}

TEST_F(DragFollowTest, StopEndsTheDragAndAQueuedTickCannotRestartPolling) {
    pressInsideWindow();
    // Queued before the stop but run after it, when the loop advances. Ending a drag normally
    // resumes polling, and this late tick must not do so on a stopped tracker.
    fake.mainLoop.post([this] { tracker->tickDrag(); });
    tracker->stop();
    fake.mainLoop.advance(1.0);
    EXPECT_TRUE(isPhase(Idle{}));
    EXPECT_FALSE(tracker->isPolling());
    EXPECT_FALSE(tracker->dragFollowEnabled());
    EXPECT_EQ(fake.eventMonitors.globalCount(), 0u);
}

// A second start must neither add another set of workspace observers to the five nor switch
// polling back on while the drag has it suspended.
TEST_F(DragFollowTest, StartDuringADragDoesNotRegisterTwice) {
    pressInsideWindow();
    tracker->start();
    EXPECT_EQ(fake.workspace.observerCount(), 5u);
    EXPECT_FALSE(tracker->isPolling());
}

// Idle has no frame, Armed reports the frame at the press, and Dragging reports the frame read by
// the latest step.
TEST_F(DragFollowTest, CurrentDragFrameFollowsThePhase) {
    EXPECT_FALSE(tracker->currentDragFrame());
    pressInsideWindow();
    EXPECT_EQ(tracker->currentDragFrame(), kAnchor);
    fake.windowServer.moveWindow(1, {150, 120, 400, 300});
    fake.displayLinks.tick();
    EXPECT_EQ(tracker->currentDragFrame(), (Rect{150, 120, 400, 300}));
}

struct WidenCase {
    const char* name;
    DragRefreshMode mode;
    Rect expected;
    friend std::ostream& operator<<(std::ostream& out, const WidenCase& c) { return out << c.name; }
};

// DragFollowTest already brings GoogleTest's Test base, so only the parameter interface is added;
// TestWithParam would bring that base in a second time.
class Widen : public DragFollowTest, public ::testing::WithParamInterface<WidenCase> {};

TEST_P(Widen, CoversTheSweptAreaWithAMargin) {
    tracker->setDragRefreshMode(GetParam().mode);
    pressInsideWindow();
    fake.windowServer.moveWindow(1, {300, 150, 400, 300});
    fake.displayLinks.tick();
    ASSERT_TRUE(isPhase(Dragging{}));

    // The dragged window is in this list, so its own entry is widened in place and the other
    // window stays as it was.
    const auto widened = withSweptWindow(tracker->cachedWindows(), tracker->sweptWindow());
    EXPECT_EQ(widened[0].bounds, GetParam().expected);
    EXPECT_EQ(widened[1], tracker->cachedWindows()[1]);

    // Without the dragged window in the list, an entry for it is appended, so the swept area is
    // covered either way.
    const auto appended = withSweptWindow({tracker->cachedWindows()[1]}, tracker->sweptWindow());
    ASSERT_EQ(appended.size(), 2u);
    EXPECT_EQ(appended[1].windowID, 1u);
    EXPECT_EQ(appended[1].bounds, GetParam().expected);
}

// The window goes from (100, 100) to (300, 150) at 400 by 300, so it sweeps x 100 to 700 and y 100
// to 450, which is 600 by 350. High adds 60 on each side, giving 720 by 470 from (40, 40); maximum
// adds 120, giving 840 by 590 from (-20, -20).
INSTANTIATE_TEST_SUITE_P(
    Modes, Widen,
    ::testing::Values(WidenCase{"High", DragRefreshMode::high, {40, 40, 720, 470}},
                      WidenCase{"Maximum", DragRefreshMode::maximum, {-20, -20, 840, 590}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// An armed window has not moved yet, so there is no swept area to report, just as when no drag is
// under way.
TEST_F(DragFollowTest, NothingIsSweptWhileArmedOrIdle) {
    EXPECT_FALSE(tracker->sweptWindow());
    pressInsideWindow();
    EXPECT_FALSE(tracker->sweptWindow());
}

} // namespace
} // namespace lumenveil
