/*
 * Drives panel fades on a hand-moved main loop and checks alpha, visibility and lifetime at chosen
 * moments. A test starts a fade, advances the loop, then reads the panel or the state the fake
 * factory keeps for it. Work put off by a fade, such as ordering the panel out, shows up after the
 * loop has turned.
 */
#include "overlay/Fades.h"

#include "overlay/SurfacePanels.h"
#include "platform/fake/FakeMainLoop.h"
#include "platform/fake/FakePanelFactory.h"

#include <gtest/gtest.h>
#include <limits>

namespace lumenveil {
namespace {

class FadesTest : public ::testing::Test {
protected:
    FakeMainLoop loop;
    FakePanelFactory factory{loop};
    ScreenInfo screen{{0, 0, 800, 600}, {0, 0, 800, 600}, 1, 1.0};
    std::shared_ptr<BackgroundDimWindow> panel = BackgroundDimWindow::create(factory, screen);
    // Looks up the newest panel at each call, so a second panel made in a test changes what this
    // returns. The state can still be read after the panel itself is gone.
    FakePanelState& state() { return *factory.allPanels().back(); }
};

TEST_F(FadesTest, ZeroLengthFadeOutJumpsAndOrdersOutOnTheNextTurn) {
    panel->fadeTo(0.5, 0, false);
    loop.runUntilIdle();
    EXPECT_TRUE(state().visible);
    panel->fadeTo(0, 0, true);
    EXPECT_DOUBLE_EQ(panel->panel().alpha(), 0);
    EXPECT_TRUE(state().visible) << "not inside the call";
    loop.runUntilIdle();
    EXPECT_FALSE(state().visible);
}

TEST_F(FadesTest, AnEndlessOrNonsenseDurationStillReachesItsTarget) {
    for (const double duration : {1e9, std::numeric_limits<double>::quiet_NaN(), -5.0}) {
        // Back to alpha 0 for every duration, or the second round would start at 0.45 and prove
        // nothing.
        panel->fadeTo(0, 0, false);
        loop.advance(0.1);
        applyBackgroundDimFadeRule(*panel, 0.45, duration);
        // The wait is bound to kLongestFade, so 1e9 seconds has to be cut down to it for the
        // target to be reached here.
        loop.advance(kLongestFade + 0.1);
        EXPECT_NEAR(panel->panel().alpha(), 0.45, 1e-9) << duration;
    }
}

TEST_F(FadesTest, HiddenDimPanelAtItsStrengthFadesInAgain) {
    applyBackgroundDimFadeRule(*panel, 0.45, 0.25);
    loop.advance(1);
    panel->panel().orderOut(); // a workspace switch hid it
    // Alpha is already 0.45, so the counter is what shows whether a new fade began.
    const auto generation = panel->fadeGeneration();
    applyBackgroundDimFadeRule(*panel, 0.45, 0.25);
    EXPECT_EQ(panel->fadeGeneration(), generation + 1);
    EXPECT_TRUE(state().visible);
    // Visible and at its target: left alone.
    applyBackgroundDimFadeRule(*panel, 0.45, 0.25);
    EXPECT_EQ(panel->fadeGeneration(), generation + 1);
}

TEST_F(FadesTest, BlurSkipsTheAnimationOnlyWhenAsked) {
    auto blur = BlurOverlayWindow::create(factory, screen);
    auto& blurState = *factory.allPanels().back();
    applyBlurFadeRule(*blur, 0.25, false);
    EXPECT_LT(blur->panel().alpha(), 0.01) << "fading in";
    loop.advance(1);
    // Stopped 0.1 s into 0.25 s, this fade-out still has its completion due when the rule shows
    // the panel again.
    blur->fadeTo(0, 0.25, true);
    loop.advance(0.1);
    applyBlurFadeRule(*blur, 0.25, true);
    EXPECT_DOUBLE_EQ(blur->panel().alpha(), 1.0);
    loop.advance(1);
    EXPECT_TRUE(blurState.visible) << "the fade-out's completion found the panel shown";
}

TEST_F(FadesTest, RemovedPanelLivesUntilItsFadeOutEnds) {
    panel->fadeTo(0.5, 0, false);
    loop.runUntilIdle();
    std::weak_ptr<BackgroundDimWindow> weak = panel;
    panel->fadeOutRemoved(2.0);
    // Drops the fixture's strong reference; from here the running fade has to keep the panel
    // alive, until 2.0 s.
    panel.reset();
    loop.advance(1.9);
    EXPECT_FALSE(weak.expired());
    EXPECT_TRUE(state().visible);
    loop.advance(0.2);
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(state().destroyed);
    EXPECT_FALSE(state().visible);
}

} // namespace
} // namespace lumenveil
