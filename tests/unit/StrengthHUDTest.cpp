/*
 * Checks the panel that announces the dimming strength: first its text alone, then where it
 * appears and for how long, and last the path from the engine, whose callback passes the strength
 * on to show. The tests run on fakes, move time by advancing the fake main loop, and read the
 * result back from the panel held by the fake factory.
 */
#include "controls/StrengthHUD.h"

#include "app/ServiceSets.h"
#include "overlay/OverlayEngine.h"
#include "platform/fake/FakePlatform.h"

#include <gtest/gtest.h>

namespace lumenveil {
namespace {

struct TextCase {
    double strength;
    const char* text;
};
class StrengthText : public ::testing::TestWithParam<TextCase> {};

TEST_P(StrengthText, IsAWholePercentage) {
    EXPECT_EQ(strengthText(GetParam().strength), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StrengthText,
    ::testing::Values(TextCase{0.45, "Dimming 45%"}, TextCase{0.005, "Dimming 1%"},
                      TextCase{0.0049, "Dimming 0%"}, TextCase{1.7, "Dimming 100%"},
                      TextCase{-0.2, "Dimming 0%"}, TextCase{0, "Dimming 0%"}));

class StrengthHUDTest : public ::testing::Test {
protected:
    StrengthHUDTest() {
        fake.screens.setScreens({ScreenInfo{{0, 0, 1920, 1080}, {0, 0, 1920, 1050}, 1, 1.0},
                                 ScreenInfo{{1920, 0, 1280, 1024}, {1920, 40, 1280, 984}, 2, 1.0}});
    }
    FakePlatform fake;
    // Created before the constructor body sets the screens, so the positions expected below need
    // the screens to be read at show time.
    std::shared_ptr<StrengthHUD> hud =
        StrengthHUD::create({fake.mainLoop, fake.panelFactory, fake.screens, fake.pointer});
};

TEST_F(StrengthHUDTest, ShowsOnTheDisplayUnderThePointerNearItsBottom) {
    fake.pointer.position = {2000, 500};
    hud->show(0.45);
    ASSERT_TRUE(fake.panelFactory.hud);
    EXPECT_TRUE(fake.panelFactory.hud->visible);
    EXPECT_EQ(fake.panelFactory.hud->text, "Dimming 45%");
    EXPECT_EQ(fake.panelFactory.hud->origin, (Point{1920 + 640 - 125, 120}));
}

TEST_F(StrengthHUDTest, PointerOnARightEdgeCountsAsOutsideSoTheMainScreenIsUsed) {
    fake.screens.mainIndex = 1;
    // The second screen spans x from 1920 up to, but not including, 1920 + 1280 = 3200.
    fake.pointer.position = {3200, 500};
    hud->show(0.2);
    EXPECT_EQ(fake.panelFactory.hud->origin.x, 1920 + 640 - 125);
}

TEST_F(StrengthHUDTest, EachShowRestartsTheCountdown) {
    hud->show(0.4);
    fake.mainLoop.advance(0.5);
    hud->show(0.5);
    // Only 1.0 s after the second show; the next 0.11 s outlasts the restarted countdown.
    fake.mainLoop.advance(1.0);
    EXPECT_TRUE(fake.panelFactory.hud->visible) << "1.5 s after the first show";
    fake.mainLoop.advance(0.11);
    EXPECT_FALSE(fake.panelFactory.hud->visible);
}

TEST(StrengthHUDFromTheEngine, AdjustingTheStrengthShowsIt) {
    FakePlatform fake;
    fake.workspace.frontmostPID = 100;
    fake.windowServer.setWindows({FakeWindowServer::Window{1, 100, {100, 100, 800, 600}}});
    SettingsStore store(fake.mainLoop);
    auto hud = StrengthHUD::create({fake.mainLoop, fake.panelFactory, fake.screens, fake.pointer});
    auto engine = OverlayEngine::create(
        overlayServices(fake.platform(), store, 1, [hud](double s) { hud->show(s); }), true);
    engine->start();
    engine->adjustStrength(0.1);
    // The engine starts from 0.45 here, and 0.45 + 0.1 gives 55%.
    EXPECT_EQ(fake.panelFactory.hud->text, "Dimming 55%");
    store.setDouble("dimIntensityLight", 0);
    engine->enableForPreview(true);
    EXPECT_EQ(fake.panelFactory.hud->text, "Dimming 0%");
}

} // namespace
} // namespace lumenveil
