/*
 * Checks the geometry of the active window's decorations, then the border and lift panels that an
 * overlay engine makes from it. The geometry tests call free functions with plain numbers. The
 * panel tests write settings into a shared store, start the engine on a fake platform and look at
 * the state recorded for each panel. What the engine schedules runs when a test advances the fake
 * main loop or ticks the display links, so expectations come after those calls.
 */
#include "overlay/ActiveWindowPanels.h"

#include "app/ServiceSets.h"
#include "overlay/OverlayEngine.h"
#include "platform/fake/FakePlatform.h"

#include <gtest/gtest.h>

namespace lumenveil {
namespace {

using Window = FakeWindowServer::Window;

TEST(ActiveWindowGeometry, LiftFrameAndInnerRectangle) {
    // A window at (100, 200) sized 800 × 600 on a 1080-point primary display.
    const Rect a = toScreenRect({100, 200, 800, 600}, 1080);
    // The vertical axis is flipped and the origin moves to the bottom edge: 1080 - 200 - 600 =
    // 280.
    EXPECT_EQ(a, (Rect{100, 280, 800, 600}));
    const auto geometry = liftGeometry(a);
    // The outer frame adds 40 points on each side (100 - 40 = 60, 800 + 80 = 880); the inner one
    // is the window in the outer frame's own coordinates, hence its origin of 40, 40.
    EXPECT_EQ(geometry.outer, (Rect{60, 240, 880, 680}));
    EXPECT_EQ(geometry.inner, (Rect{40, 40, 800, 600}));
}

TEST(ActiveWindowGeometry, PixelAlignSnapsToDevicePixels) {
    // Each value is rounded in device pixels and scaled back: 100.3 × 2 = 200.6, rounded to 201,
    // gives 100.5. The negative height becomes positive without moving the origin.
    EXPECT_EQ(pixelAlign({100.3, 7.74, 10.2, -20}, 2.0), (Rect{100.5, 7.5, 10, 20}));
    EXPECT_EQ(pixelAlign({100.3, 7.74, 10.2, -20}, 1.0), (Rect{100, 8, 10, 20}));
    // A scale of zero skips the rounding, which would otherwise divide by zero; the height still
    // loses its sign.
    EXPECT_EQ(pixelAlign({100.3, 7.74, 10.2, -20}, 0.0), (Rect{100.3, 7.74, 10.2, 20}));
}

TEST(ActiveWindowGeometry, BorderStrokeIsCentredHalfALineInside) {
    const auto stroke = borderStroke({0, 0, 800, 600}, 4, 10, Color{1, 0, 0, 1});
    // A 4-point line is centred on its path, so a path inset by 2 keeps the whole stroke within
    // the rectangle. The radius shrinks by the same 2, from 10 to 8.
    EXPECT_EQ(stroke.path, (Rect{2, 2, 796, 596}));
    EXPECT_DOUBLE_EQ(stroke.cornerRadius, 8);
    EXPECT_DOUBLE_EQ(stroke.lineWidth, 4);
    // The inset path is 18 × 8, so the radius stops at half its shorter side, 4, instead of 30 - 1
    // = 29.
    EXPECT_DOUBLE_EQ(borderStroke({0, 0, 20, 10}, 2, 30, {}).cornerRadius, 4) << "capped";
}

TEST(ActiveWindowGeometry, CornerRadiusFollowsTheSettingOrTheSystem) {
    // Zero as the first argument leaves the choice to the other two; a non-zero one, like the 7
    // below, is returned as it is.
    EXPECT_EQ(decorCornerRadius(0, 150, 26), 16);
    EXPECT_EQ(decorCornerRadius(0, 600, 26), 26);
    EXPECT_EQ(decorCornerRadius(0, 600, 15), 10);
    EXPECT_EQ(decorCornerRadius(7, 600, 26), 7);
    const auto shadow = liftShadow({40, 40, 800, 600}, 10);
    // The outline is inset by half a point and starts from the window's own corner, not from the
    // 40, 40 passed in.
    EXPECT_EQ(shadow.outline, (Rect{0.5, 0.5, 799, 599}));
    EXPECT_DOUBLE_EQ(shadow.outlineCornerRadius, 9.5);
    EXPECT_DOUBLE_EQ(shadow.shadowRadius, 18);
    EXPECT_EQ(shadow.shadowOffset, (Point{0, -6}));
}

class ActiveWindowPanelsTest : public ::testing::Test {
protected:
    ActiveWindowPanelsTest() {
        fake.workspace.frontmostPID = 100;
        fake.windowServer.setWindows(
            {Window{1, 100, {100, 200, 800, 600}}, Window{2, 200, {1000, 200, 600, 500}}});
        fake.pointer.position = {500, 500};
        // Created but not started, so that each test can write its settings first.
        engine = OverlayEngine::create(overlayServices(fake.platform(), store, 4242), true);
    }
    void start() {
        engine->start();
        fake.mainLoop.advance(1.0);
    }
    // Gives null for no panel as well as for several, so a non-null result also proves there is no
    // duplicate.
    std::shared_ptr<FakePanelState> only(PanelKind kind) {
        auto panels = fake.panelFactory.live(kind);
        return panels.size() == 1 ? panels[0] : nullptr;
    }

    FakePlatform fake;
    SettingsStore store{fake.mainLoop};
    std::shared_ptr<OverlayEngine> engine;
};

TEST_F(ActiveWindowPanelsTest, BorderSitsDirectlyAboveTheActiveWindow) {
    store.setBool("activeWindowBorderEnabled", true);
    store.setString("activeWindowBorderColor", "FF0000FF");
    start();
    const auto border = only(PanelKind::border);
    ASSERT_TRUE(border);
    EXPECT_TRUE(border->visible);
    EXPECT_EQ(border->orderedAbove, 1u);
    EXPECT_EQ(border->frame, (Rect{100, 280, 800, 600}));
    EXPECT_EQ(border->level, 0);
    ASSERT_TRUE(border->content.border);
    EXPECT_EQ(border->content.border->color, (Color{1, 0, 0, 1}));
    // The path is in the panel's own coordinates. An inset of 1.5 means a default line width of 3:
    // 800 - 3 = 797.
    EXPECT_EQ(border->content.border->path, (Rect{1.5, 1.5, 797, 597}));
}

TEST_F(ActiveWindowPanelsTest, ExcludedApplicationsWindowIsPassedOver) {
    fake.windowServer.setApplicationID(100, "org.example.chat");
    store.setBool("activeWindowBorderEnabled", true);
    store.setString("excludedBundleIDs", "org.example.chat");
    start();
    // Window 1 belongs to the excluded process 100, so the border goes to window 2 although
    // process 100 is still frontmost.
    EXPECT_EQ(only(PanelKind::border)->orderedAbove, 2u);
}

TEST_F(ActiveWindowPanelsTest, LiftSitsAboveTheBlurPanelOfItsDisplay) {
    store.setBool("blurBackgroundEnabled", true);
    start();
    const auto lift = only(PanelKind::lift);
    const auto blur = only(PanelKind::blurBackground);
    ASSERT_TRUE(lift && blur);
    EXPECT_EQ(lift->orderedAbove, blur->number);
    EXPECT_EQ(lift->frame, (Rect{60, 240, 880, 680}));
    EXPECT_EQ(lift->content.lift->inner, (Rect{40, 40, 800, 600}));
    EXPECT_EQ(lift->level, 24);
}

TEST_F(ActiveWindowPanelsTest, LiftIsOrderedFrontWithoutABlurPanelOnItsDisplay) {
    const ScreenInfo left{{0, 0, 1920, 1080}, {0, 0, 1920, 1050}, 1, 1.0};
    const ScreenInfo right{{1920, 0, 1920, 1080}, {1920, 0, 1920, 1050}, 2, 1.0};
    fake.screens.setScreens({left, right});
    // The pointer is on the right display and window 1 on the left. With one display covered, the
    // blur panel is not where the lift is, so the lift has nothing to be ordered above.
    fake.pointer.position = {2500, 500};
    store.setBool("blurBackgroundEnabled", true);
    store.setBool("allDisplays", false);
    start();
    const auto lift = only(PanelKind::lift);
    ASSERT_TRUE(lift);
    EXPECT_FALSE(lift->orderedAbove);
    EXPECT_EQ(lift->history.back(), "orderFront");
}

TEST_F(ActiveWindowPanelsTest, DragHidesBothAndSettlingBringsThemBackAtTheNewPlace) {
    store.setBool("blurBackgroundEnabled", true);
    store.setBool("activeWindowBorderEnabled", true);
    start();
    const auto border = only(PanelKind::border);
    const auto lift = only(PanelKind::lift);
    fake.eventMonitors.emitGlobal(InputEvent{EventType::leftMouseDown});
    fake.mainLoop.runUntilIdle();
    fake.windowServer.moveWindow(1, {300, 200, 800, 600});
    // The move is noticed on a display frame, not on the mouse event.
    fake.displayLinks.tick();
    EXPECT_FALSE(border->visible);
    EXPECT_FALSE(lift->visible);
    fake.eventMonitors.emitGlobal(InputEvent{EventType::leftMouseUp});
    fake.mainLoop.runUntilIdle();
    EXPECT_FALSE(border->visible) << "still settling";
    // Thirty frames are half a second; clock and display link advance together because settling is
    // watched frame by frame over time.
    for (int frame = 0; frame < 30; ++frame) {
        fake.mainLoop.advance(1.0 / 60);
        fake.displayLinks.tick();
    }
    EXPECT_TRUE(border->visible);
    EXPECT_TRUE(lift->visible);
    EXPECT_EQ(border->frame.x, 300);
    // The handle taken before the drag became visible again, and one live panel means no second
    // one was made.
    EXPECT_EQ(fake.panelFactory.live(PanelKind::border).size(), 1u) << "hidden, not released";
}

TEST_F(ActiveWindowPanelsTest, SwitchingOffReleasesThePanel) {
    store.setBool("activeWindowBorderEnabled", true);
    start();
    store.setBool("activeWindowBorderEnabled", false);
    fake.mainLoop.runUntilIdle();
    EXPECT_TRUE(fake.panelFactory.live(PanelKind::border).empty());
}

} // namespace
} // namespace lumenveil
