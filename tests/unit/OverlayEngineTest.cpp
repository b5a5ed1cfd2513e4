#include "overlay/OverlayEngine.h"

#include "app/ServiceSets.h"
#include "overlay/Fades.h"
#include "platform/fake/FakePlatform.h"
#include "prefs/AllOffState.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>

namespace lumenveil {
namespace {

// Differs from 100 and 200, the owners of the fake windows, so neither window belongs to the
// process the engine is told is its own.
constexpr std::int32_t kOwnPID = 4242;
using Window = FakeWindowServer::Window;
using ::testing::HasSubstr;

const ScreenInfo kLeft{{0, 0, 1920, 1080}, {0, 0, 1920, 1050}, 1, 1.0};
// Begins where the left screen ends: x = 500 falls on display 1, and x = 2500 falls on display 2,
// which spans 1920 to 3200.
const ScreenInfo kRight{{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}, 2, 1.0};

class OverlayEngineTest : public ::testing::Test {
protected:
    OverlayEngineTest() {
        fake.workspace.frontmostPID = 100;
        // Window 1 belongs to the frontmost process and spans x 100 to 900, y 100 to 700. Window 2
        // spans x 1000 to 1600, y 200 to 700. They don't overlap, so a single point tells which of
        // them a mask covers.
        fake.windowServer.setWindows(
            {Window{1, 100, {100, 100, 800, 600}, 0, 1.0, "Editor", "Notes"},
             Window{2, 200, {1000, 200, 600, 500}, 0, 1.0, "Terminal", "sh"}});
        fake.pointer.position = {500, 500};
        // Created but not started, so a test can still store settings, or put another engine in
        // its place, before the first render.
        engine = OverlayEngine::create(overlayServices(fake.platform(), store, kOwnPID), true);
    }

    // Presses the left button over the active window and moves it, as a drag's first step.
    void dragActiveWindowTo(const Rect& bounds) {
        // This point lies inside window 1. The loop runs between the press and the move so that
        // the press is handled while the window still has its old bounds. The caller must tick the
        // display link afterwards to get the drag's render.
        fake.pointer.position = {500, 500};
        fake.eventMonitors.emitGlobal(InputEvent{EventType::leftMouseDown});
        fake.mainLoop.runUntilIdle();
        fake.windowServer.moveWindow(1, bounds);
    }

    void startWith(std::initializer_list<std::pair<const char*, SettingValue>> settings) {
        for (const auto& [key, value] : settings) {
            store.set(key, value);
        }
        // The settings are stored first so that the engine starts with them. One second outlasts
        // the default 0.25 s fade, so panels have reached their final opacity on return; a test
        // that watches the fade itself calls start() directly.
        engine->start();
        fake.mainLoop.advance(1.0);
    }
    std::vector<std::shared_ptr<FakePanelState>> live(PanelKind kind) {
        return fake.panelFactory.live(kind);
    }
    double alpha(const std::shared_ptr<FakePanelState>& panel) {
        return fake.panelFactory.alphaOf(*panel);
    }
    static bool everOrderedOut(const FakePanelState& panel) {
        // Searches the whole history, because the visible flag gives just the present state and
        // would miss a panel that was hidden and then shown again.
        return std::count(panel.history.begin(), panel.history.end(), "orderOut") > 0;
    }

    // The order of these members matters: the store needs the fake's main loop, and the engine
    // uses both. Being last, the engine is released first.
    FakePlatform fake;
    SettingsStore store{fake.mainLoop};
    std::shared_ptr<OverlayEngine> engine;
};

TEST_F(OverlayEngineTest, FocusFadesInWithAHoleAroundTheFrontWindow) {
    store.setBool("focusModeEnabled", true);
    engine->start();
    const auto focus = live(PanelKind::focus);
    ASSERT_EQ(focus.size(), 1u);
    EXPECT_TRUE(focus[0]->visible);
    // Half of 0.25 s. The bounds are loose on purpose, so the test holds for any easing curve that
    // is under way but not finished here.
    fake.mainLoop.advance(0.125);
    EXPECT_GT(alpha(focus[0]), 0.05);
    EXPECT_LT(alpha(focus[0]), 0.40) << "half way through the 0.25 s fade";
    // 0.325 s in all, past the end of the fade, so the opacity must equal the default strength of
    // 0.45 exactly.
    fake.mainLoop.advance(0.2);
    EXPECT_DOUBLE_EQ(alpha(focus[0]), 0.45);

    ASSERT_TRUE(focus[0]->mask);
    EXPECT_FALSE(focus[0]->mask->contains(500, 400)) << "the front window stays sharp";
    EXPECT_TRUE(focus[0]->mask->contains(1300, 450)) << "the second window is dimmed";
    // This is the exact corner of window 1. A square hole would contain it; with the corners
    // rounded, the point stays outside the hole and so remains in the mask.
    EXPECT_TRUE(focus[0]->mask->contains(100, 100)) << "rounded corner of the hole";
    EXPECT_EQ(focus[0]->level, 24);
    ASSERT_TRUE(focus[0]->content.tint);
    // The tint's alpha belongs to the content and is separate from the panel's own opacity, which
    // carries the strength.
    EXPECT_DOUBLE_EQ(focus[0]->content.tint->alpha, 0.35);
    EXPECT_EQ(focus[0]->content.background, (Color{28 / 255.0, 28 / 255.0, 30 / 255.0, 1.0}));
}

TEST_F(OverlayEngineTest, ApplyingUnchangedSettingsRendersOnce) {
    startWith({{"focusModeEnabled", true}});
    const auto renders = engine->renderCount();
    engine->applySettings();
    engine->applySettings();
    EXPECT_EQ(engine->renderCount(), renders);
    // The fade length alters nothing visible on a settled panel, yet it must still count as a
    // change. The store reports it through the main loop, hence the run before the check.
    store.setDouble("fadeDuration", 0.5);
    fake.mainLoop.runUntilIdle();
    EXPECT_GT(engine->renderCount(), renders) << "any field counts";
}

// A stored fade of a billion seconds would keep Focus mode from showing at all: fades are cut
// to their longest, and the user is told once for each value found.
TEST_F(OverlayEngineTest, AFadeCutToItsLongestIsSaidOnce) {
    std::vector<std::string> lines;
    engine = OverlayEngine::create(
        overlayServices(fake.platform(), store, kOwnPID, {},
                        [&](const std::string& line) { lines.push_back(line); }),
        true);
    startWith({{"focusModeEnabled", true}, {"fadeDuration", 1e9}});
    // Another setting changes while the fade is still 1e9, so the settings are read again with the
    // same excessive value. That must not add a second line.
    store.setDouble("dimIntensityLight", 0.5);
    fake.mainLoop.runUntilIdle();
    ASSERT_EQ(lines.size(), 1u);
    // The message quotes the stored value, not the shortened one that is used.
    EXPECT_THAT(lines[0], HasSubstr("1e+09 s"));
    fake.mainLoop.advance(kLongestFade);
    EXPECT_DOUBLE_EQ(alpha(live(PanelKind::focus)[0]), 0.5) << "shown within the longest fade";

    // An acceptable value in between adds no line. The excessive value after it differs from the
    // first one, so it is reported, which makes two.
    store.setDouble("fadeDuration", 0.3);
    fake.mainLoop.runUntilIdle();
    store.setDouble("fadeDuration", 1e308);
    fake.mainLoop.runUntilIdle();
    EXPECT_EQ(lines.size(), 2u);
}

TEST_F(OverlayEngineTest, ActiveDisplayOnlyFollowsThePointer) {
    fake.screens.setScreens({kLeft, kRight});
    startWith({{"focusModeEnabled", true}});
    ASSERT_EQ(engine->dimWindows().size(), 2u);
    EXPECT_EQ(fake.pointer.reads, 0) << "asking the server where it is costs a round trip";

    // The pointer is at (500, 500), so display 1 stays. Display 2 leaves the engine's map at once,
    // while its panel needs the 0.25 s fade before the factory stops counting it.
    store.setBool("allDisplays", false);
    fake.mainLoop.runUntilIdle();
    EXPECT_TRUE(engine->displayTimerRunning());
    ASSERT_EQ(engine->dimWindows().size(), 1u);
    EXPECT_TRUE(engine->dimWindows().contains(1));
    const auto leaving = live(PanelKind::focus);
    ASSERT_EQ(leaving.size(), 2u) << "the right panel lives while it fades out";
    fake.mainLoop.advance(0.3);
    EXPECT_EQ(live(PanelKind::focus).size(), 1u);

    fake.pointer.position = {2500, 500};
    fake.mainLoop.advance(0.25);
    EXPECT_TRUE(engine->dimWindows().contains(2)) << "within a quarter second";
    EXPECT_FALSE(engine->dimWindows().contains(1));
}

TEST_F(OverlayEngineTest, UnpluggedDisplayLosesItsPanelsAndPluggingCreatesNew) {
    fake.screens.setScreens({kLeft, kRight});
    startWith({{"focusModeEnabled", true}, {"dimmingEnabled", true}});
    EXPECT_EQ(engine->backgroundDimWindows().size(), 2u);
    const auto renders = engine->renderCount();
    fake.screens.setScreens({kLeft});
    fake.mainLoop.runUntilIdle();
    // Two effects on two displays are affected, but the engine must gather the work into a single
    // render.
    EXPECT_EQ(engine->renderCount(), renders + 1) << "one display change, one render";
    fake.mainLoop.advance(1.0);
    EXPECT_EQ(engine->dimWindows().size(), 1u);
    EXPECT_EQ(live(PanelKind::backgroundDim).size(), 1u);
    fake.screens.setScreens({kLeft, kRight});
    fake.mainLoop.advance(1.0);
    ASSERT_EQ(engine->dimWindows().size(), 2u);
    // Index 1 is the panel made for the display that came back. It has to fade in to full strength
    // like any new panel.
    EXPECT_DOUBLE_EQ(alpha(live(PanelKind::focus)[1]), 0.45);
}

TEST_F(OverlayEngineTest, BareDesktopTakesEveryPanelDownAtOnce) {
    startWith({{"focusModeEnabled", true},
               {"dimmingEnabled", true},
               {"blurBackgroundEnabled", true},
               {"desktopCoverEnabled", true}});
    EXPECT_EQ(fake.panelFactory.ownPanelNumbers().size(), 5u) << "four surfaces and the lift";
    fake.windowServer.setWindows({});
    // Long enough for the empty window list to be noticed, yet shorter than the 0.25 s fade.
    // Panels that faded out as usual would still be counted below.
    fake.mainLoop.advance(0.1);
    EXPECT_TRUE(engine->dimWindows().empty());
    EXPECT_TRUE(engine->blurWindows().empty());
    EXPECT_TRUE(engine->coverWindows().empty());
    EXPECT_TRUE(engine->backgroundDimWindows().empty());
    fake.mainLoop.runUntilIdle();
    EXPECT_TRUE(fake.panelFactory.ownPanelNumbers().empty()) << "gone on the next turn";
}

TEST_F(OverlayEngineTest, FadeSupersededByAnotherNeverLeavesTheScreen) {
    startWith({{"focusModeEnabled", true}});
    const auto panel = live(PanelKind::focus)[0];
    store.setDouble("dimIntensityLight", 0.0);
    // Stops 0.1 s into the fade towards zero. When the next fade takes over, the end of the old
    // one must no longer order the panel out, or the panel would vanish while it is meant to be at
    // 0.6.
    fake.mainLoop.advance(0.1);
    store.setDouble("dimIntensityLight", 0.6);
    fake.mainLoop.advance(1.0);
    EXPECT_FALSE(everOrderedOut(*panel));
    EXPECT_TRUE(panel->visible);
    EXPECT_DOUBLE_EQ(alpha(panel), 0.6);

    // Faded in and then out before the first fade ends: ordered out after the second.
    store.setDouble("dimIntensityLight", 0.3);
    fake.mainLoop.advance(0.1);
    store.setDouble("dimIntensityLight", 0.0);
    fake.mainLoop.advance(1.0);
    EXPECT_FALSE(panel->visible);
}

TEST_F(OverlayEngineTest, PreviewShowsWithoutAFade) {
    startWith({});
    store.setDouble("dimIntensityLight", 0.7);
    // Turns dimming on in the store as well. The opacity is checked without advancing the loop, so
    // a panel that began to fade from zero would fail.
    engine->enableForPreview(false);
    const auto panel = live(PanelKind::backgroundDim);
    ASSERT_EQ(panel.size(), 1u);
    EXPECT_DOUBLE_EQ(alpha(panel[0]), 0.7) << "at once";
    EXPECT_TRUE(store.boolForKey("dimmingEnabled"));
    EXPECT_EQ(panel[0]->content.background, (Color{0, 0, 0, 1}));
    EXPECT_EQ(panel[0]->level, -2147483603 + 2);
}

TEST_F(OverlayEngineTest, AdjustStrengthToZeroKeepsDimBackgroundOnAndInvisible) {
    startWith({{"dimIntensityLight", 0.05}});
    // 0.05 - 0.1 would be -0.05; the stored strength stops at 0.0. Dimming was off before this
    // call, which switches it on, and the panel stays in the map although it can't be seen.
    engine->adjustStrength(-0.1);
    fake.mainLoop.advance(1.0);
    EXPECT_TRUE(store.boolForKey("dimmingEnabled"));
    EXPECT_EQ(store.object("dimIntensityLight"), SettingValue(0.0));
    ASSERT_EQ(engine->backgroundDimWindows().size(), 1u);
}

TEST_F(OverlayEngineTest, EverythingOffStopsTrackingAndFadesPanelsOut) {
    // With a single display followed, the display timer runs too, so the test can show that it
    // stops together with the window tracking.
    startWith({{"focusModeEnabled", true}, {"allDisplays", false}});
    EXPECT_TRUE(engine->tracker().isTracking());
    EXPECT_TRUE(fake.windowServer.watched());
    const auto panel = live(PanelKind::focus)[0];
    engine->switchFocusMode();
    EXPECT_FALSE(engine->tracker().isTracking());
    EXPECT_FALSE(fake.windowServer.watched()) << "moving windows costs nothing while all is off";
    EXPECT_FALSE(engine->displayTimerRunning());
    EXPECT_TRUE(engine->dimWindows().empty());
    fake.mainLoop.advance(0.1);
    EXPECT_FALSE(panel->destroyed) << "lives while it fades out";
    // 0.3 s in all, past the 0.25 s fade, at whose end the panel is ordered out and destroyed.
    fake.mainLoop.advance(0.2);
    EXPECT_TRUE(panel->destroyed);
    EXPECT_TRUE(everOrderedOut(*panel));
}

TEST_F(OverlayEngineTest, CoverFollowsItsOwnSettings) {
    startWith({{"desktopCoverEnabled", true},
               {"coverColor", std::string("FF000080")},
               {"coverOpacity", 0.5},
               {"dimIntensityLight", 0.8}});
    const auto cover = live(PanelKind::desktopCover);
    ASSERT_EQ(cover.size(), 1u);
    EXPECT_FALSE(cover[0]->content.opaque) << "half-transparent colour";
    // The last two hex digits of the colour are its alpha: 80 is 128, about 0.502. It stays in the
    // background colour, while the panel's opacity is 0.8 × 0.5 = 0.4.
    EXPECT_NEAR(cover[0]->content.background->alpha, 128 / 255.0, 1e-9);
    EXPECT_DOUBLE_EQ(alpha(cover[0]), 0.4) << "strength × opacity";
    EXPECT_EQ(cover[0]->level, -2147483623 + 1);
    store.setBool("coverAboveIcons", true);
    fake.mainLoop.advance(0.5);
    // The level rises by 20 on the same panel, one below the level the background dim uses.
    EXPECT_EQ(cover[0]->level, -2147483603 + 1);
    EXPECT_EQ(live(PanelKind::desktopCover).size(), 1u) << "moved, not recreated";
}

TEST_F(OverlayEngineTest, BlurShowsAtOnceWhileDraggingInMaximumMode) {
    startWith({{"blurBackgroundEnabled", true}, {"dragRefreshMode", std::string("maximum")}});
    const auto blur = live(PanelKind::blurBackground);
    ASSERT_EQ(blur.size(), 1u);
    EXPECT_TRUE(blur[0]->content.blurMaterial);
    EXPECT_FALSE(blur[0]->mask->contains(500, 400)) << "the active window is cut out";

    // Drag the active window: the cut-out widens over the swept area.
    dragActiveWindowTo({300, 100, 800, 600});
    const auto renders = engine->renderCount();
    fake.displayLinks.tick();
    EXPECT_EQ(engine->renderCount(), renders + 1) << "one render per drag step";
    EXPECT_FALSE(blur[0]->mask->contains(50, 400)) << "the margin around where the drag began";
    EXPECT_FALSE(blur[0]->mask->contains(1150, 400)) << "swept area plus margin";
    EXPECT_TRUE(blur[0]->mask->contains(1300, 650)) << "the other window stays frosted";
    EXPECT_FALSE(blur[0]->lastDisplayFlag) << "frame not redisplayed during a drag";
    EXPECT_DOUBLE_EQ(alpha(blur[0]), 1.0);
}

TEST_F(OverlayEngineTest, FocusHoleFollowsADraggedWindowEveryFrame) {
    startWith({{"focusModeEnabled", true}});
    const auto focus = live(PanelKind::focus);
    ASSERT_EQ(focus.size(), 1u);
    EXPECT_FALSE(focus[0]->mask->contains(500, 400)) << "the active window is cut out";
    dragActiveWindowTo({300, 100, 800, 600});
    const auto renders = engine->renderCount();
    // The next display frame, long before the next poll.
    fake.displayLinks.tick();
    EXPECT_EQ(engine->renderCount(), renders + 1);
    // Unlike the blur's cut-out, this hole isn't widened over the swept area: x = 150 was inside
    // the old bounds only, x = 1050 is inside the new ones only.
    EXPECT_TRUE(focus[0]->mask->contains(150, 400)) << "where the window was is tinted again";
    EXPECT_FALSE(focus[0]->mask->contains(1050, 400)) << "where it is now is sharp";
}

// Where the platform moves the holes itself at a focus change, each window's focus is described
// ahead: what Focus mode and Blur background are given for a window is what the render after
// that window took the focus (raised, its application frontmost) shows. With the two front
// windows sharp, the one at the back brings a hole of its own and keeps the front one's.
TEST_F(OverlayEngineTest, EachWindowsFocusIsDescribedAheadWhereThePlatformMovesTheHoles) {
    fake.panelFactory.movesHoles = true;
    const Window back{3, 300, {300, 650, 700, 300}, 0, 1.0, "Viewer", "photo"};
    fake.windowServer.setWindows({Window{1, 100, {100, 100, 800, 600}, 0, 1.0, "Editor", "Notes"},
                                  Window{2, 200, {1000, 200, 600, 500}, 0, 1.0, "Terminal", "sh"},
                                  back});
    startWith({{"focusModeEnabled", true}, {"blurBackgroundEnabled", true}, {"isolateCount", 2}});
    std::map<PanelKind, Region> ahead;
    for (const auto kind : {PanelKind::focus, PanelKind::blurBackground}) {
        const auto panel = live(kind);
        ASSERT_EQ(panel.size(), 1u);
        const auto mask = std::find_if(panel[0]->focusMasks.begin(), panel[0]->focusMasks.end(),
                                       [](const FocusMask& m) { return m.windowID == 3; });
        ASSERT_NE(mask, panel[0]->focusMasks.end());
        ahead[kind] = mask->visible;
    }
    EXPECT_FALSE(ahead[PanelKind::focus].contains(600, 850)) << "the clicked window is sharp";
    EXPECT_FALSE(ahead[PanelKind::focus].contains(200, 300)) << "and so is the one in front";
    EXPECT_TRUE(ahead[PanelKind::focus].contains(1300, 300)) << "the third is dimmed";

    fake.windowServer.setWindows({back,
                                  Window{1, 100, {100, 100, 800, 600}, 0, 1.0, "Editor", "Notes"},
                                  Window{2, 200, {1000, 200, 600, 500}, 0, 1.0, "Terminal", "sh"}});
    fake.workspace.frontmostPID = 300;
    fake.mainLoop.advance(1.0);
    for (const auto kind : {PanelKind::focus, PanelKind::blurBackground}) {
        const auto panel = live(kind);
        ASSERT_EQ(panel.size(), 1u);
        ASSERT_TRUE(panel[0]->mask);
        EXPECT_EQ(*panel[0]->mask, ahead[kind]) << "surface " << static_cast<int>(kind);
    }
}

// A player full screen on the right display and a picture-in-picture window kept above over
// the editor: each stays sharp while its switch is on, in Focus mode, Blur background and the
// focus each window brings, and the switch's change shows at once.
struct KeptCase {
    const char* name;
    bool fullScreen, alwaysOnTop;
    bool playerSharp, pictureSharp;
    friend std::ostream& operator<<(std::ostream& out, const KeptCase& c) { return out << c.name; }
};
class KeptWindowsInTheEngine : public OverlayEngineTest,
                               public ::testing::WithParamInterface<KeptCase> {};

TEST_P(KeptWindowsInTheEngine, StaySharpWhileTheirSwitchIsOn) {
    fake.panelFactory.movesHoles = true;
    Window player{3, 300, {1920, 0, 1280, 1024}, 0, 1.0, "Player", "film"};
    player.fullScreen = true;
    const Window picture{4, 400, {700, 500, 320, 180}, windowlevel::floating, 1.0, "Pip", "p"};
    fake.windowServer.setWindows(
        {picture, Window{1, 100, {100, 100, 800, 600}, 0, 1.0, "Editor", "Notes"},
         Window{2, 200, {1000, 200, 600, 500}, 0, 1.0, "Terminal", "sh"}, player});
    fake.screens.setScreens({kLeft, kRight});
    startWith({{"focusModeEnabled", true}, {"blurBackgroundEnabled", true}});
    const auto& c = GetParam();
    store.setBool("keepFullScreenSharp", c.fullScreen);
    store.setBool("keepAlwaysOnTopSharp", c.alwaysOnTop);
    fake.mainLoop.advance(1.0);
    for (const auto kind : {PanelKind::focus, PanelKind::blurBackground}) {
        std::map<std::uint32_t, Region> masks;
        for (const auto& panel : live(kind)) {
            ASSERT_TRUE(panel->mask);
            masks[panel->frame.x < 1920 ? 1 : 2] = *panel->mask;
            // The editor's focus, described ahead, keeps them too.
            const auto ahead = std::find_if(panel->focusMasks.begin(), panel->focusMasks.end(),
                                            [](const FocusMask& m) { return m.windowID == 1; });
            ASSERT_NE(ahead, panel->focusMasks.end());
            EXPECT_EQ(ahead->visible, *panel->mask) << c.name << " " << static_cast<int>(kind);
        }
        ASSERT_EQ(masks.size(), 2u);
        EXPECT_FALSE(masks[1].contains(300, 300)) << "the editor stays sharp";
        EXPECT_EQ(masks[2].contains(600, 500), !c.playerSharp) << c.name;
        EXPECT_EQ(masks[1].contains(800, 600), !c.pictureSharp) << c.name << " over the editor";
        EXPECT_EQ(masks[1].contains(960, 650), !c.pictureSharp) << c.name << " beside it";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptWindowsInTheEngine,
                         ::testing::Values(KeptCase{"Neither", false, false, false, false},
                                           KeptCase{"FullScreen", true, false, true, false},
                                           KeptCase{"AlwaysOnTop", false, true, false, true},
                                           KeptCase{"Both", true, true, true, true}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(OverlayEngineTest, AfterStopNothingReachesTheEngineAndNoPanelRemains) {
    startWith({{"focusModeEnabled", true}, {"blurBackgroundEnabled", true}});
    engine->stop();
    fake.mainLoop.runUntilIdle();
    EXPECT_TRUE(fake.panelFactory.ownPanelNumbers().empty());
    const auto renders = engine->renderCount();
    // From here each source the engine listened to is stirred in turn: settings, workspace,
    // screens, appearance and, with two seconds of time, any timer. A single one still connected
    // would raise the render count.
    store.setBool("dimmingEnabled", true);
    fake.workspace.emit(WorkspaceEvent::activeSpaceDidChange);
    fake.screens.setScreens({kLeft, kRight});
    fake.appearance.emitChange();
    fake.mainLoop.advance(2.0);
    EXPECT_EQ(engine->renderCount(), renders);
    EXPECT_EQ(fake.workspace.observerCount(), 0u);
    EXPECT_EQ(fake.eventMonitors.globalCount(), 0u);
}

// Windows 200 points square side by side, each of its own process but the third (the first's):
// the first in the list is the active one.
class PinnedWindowsTest : public OverlayEngineTest {
protected:
    static Window numbered(std::uint32_t number, std::int32_t pid = 0) {
        const double x = 40 + 260.0 * (number - 1);
        return Window{number,
                      pid ? pid : (number == 3 ? 100 : static_cast<std::int32_t>(number) * 100),
                      {x, 100, 200, 200},
                      0,
                      1.0,
                      "App",
                      "w"};
    }
    // Puts these windows on screen in this order, front first, as the next poll reads them.
    void stack(std::initializer_list<std::uint32_t> numbers) {
        std::vector<Window> windows;
        for (const auto number : numbers) {
            windows.push_back(numbered(number));
        }
        show(windows);
    }
    void show(const std::vector<Window>& windows) {
        fake.windowServer.setWindows(windows);
        fake.mainLoop.advance(0.2);
    }
    void startFocus(std::initializer_list<std::pair<const char*, SettingValue>> more = {}) {
        observer = engine->observePins([this] { ++pinChanges; });
        for (const auto& [key, value] : more) {
            store.set(key, value);
        }
        startWith({{"focusModeEnabled", true}});
    }
    // Whether the window's middle is left clear by the panel of this kind.
    bool sharp(std::uint32_t number, PanelKind kind = PanelKind::focus) {
        const auto panels = live(kind);
        EXPECT_EQ(panels.size(), 1u);
        const Rect b = numbered(number).bounds;
        return !panels.empty() && panels[0]->mask &&
               !panels[0]->mask->contains(static_cast<int>(b.x + b.width / 2),
                                          static_cast<int>(b.y + b.height / 2));
    }
    void turnAllOffOrOn() {
        AllOffState(store).toggle();
        engine->applySettings();
        fake.mainLoop.advance(1.0);
    }

    Registration observer;
    int pinChanges = 0;
};

TEST_F(PinnedWindowsTest, APinnedWindowStaysSharpBesideTheFrontmostUntilUnpinned) {
    startFocus({{"blurBackgroundEnabled", true}});
    stack({1, 2, 4});
    EXPECT_FALSE(engine->isActiveWindowPinned());
    engine->pinActiveWindow();
    EXPECT_EQ(engine->pinnedCount(), 1u);
    EXPECT_TRUE(engine->isActiveWindowPinned());
    EXPECT_EQ(pinChanges, 1);

    stack({2, 1, 4});
    EXPECT_FALSE(engine->isActiveWindowPinned()) << "another window is active now";
    EXPECT_TRUE(sharp(1)) << "pinned";
    EXPECT_TRUE(sharp(2)) << "frontmost";
    EXPECT_FALSE(sharp(4));
    EXPECT_TRUE(sharp(1, PanelKind::blurBackground)) << "Blur background follows";
    EXPECT_FALSE(sharp(4, PanelKind::blurBackground));

    // Pinning the active window again unpins it.
    stack({1, 2, 4});
    engine->pinActiveWindow();
    EXPECT_EQ(engine->pinnedCount(), 0u);
    EXPECT_EQ(pinChanges, 2);
    stack({2, 1, 4});
    EXPECT_FALSE(sharp(1));

    // Without an active window there is nothing to pin.
    stack({});
    engine->pinActiveWindow();
    EXPECT_EQ(engine->pinnedCount(), 0u);
    EXPECT_EQ(pinChanges, 2);
}

// Window numbers are given again: a window that opens under a closed pinned window's number
// is not pinned, whether it came while the list was watched or while everything was off.
TEST_F(PinnedWindowsTest, AClosedWindowTakesItsPinAlong) {
    startFocus();
    stack({1, 2, 4});
    engine->pinActiveWindow();
    stack({2, 1, 4});
    engine->pinActiveWindow();
    ASSERT_EQ(engine->pinnedCount(), 2u);

    // A list that cannot be read (a compositor that has not reported yet) closed nothing.
    fake.windowServer.setUnreadable(true);
    fake.mainLoop.advance(0.2);
    EXPECT_EQ(engine->pinnedCount(), 2u);
    fake.windowServer.setUnreadable(false);

    stack({2, 4});
    EXPECT_EQ(engine->pinnedCount(), 1u) << "the pin went with its window";
    EXPECT_EQ(pinChanges, 3);
    stack({4, 1, 2});
    EXPECT_FALSE(sharp(1)) << "a new window under the old number";
    EXPECT_TRUE(sharp(2));

    // With everything off nobody watches the list; the window closes and another program's
    // window gets its number meanwhile.
    turnAllOffOrOn();
    show({numbered(4), numbered(2, 777)});
    turnAllOffOrOn();
    EXPECT_EQ(engine->pinnedCount(), 0u);
    EXPECT_FALSE(sharp(2));
}

// A pinned window minimised or left on another workspace is not closed: where the platform
// tells which windows exist, it is sharp again when it shows; where it cannot, hiding ends the
// pin as closing does.
class HiddenPinsTest : public PinnedWindowsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HiddenPinsTest, AHiddenWindowKeepsItsPinWhereThePlatformTellsItExists) {
    {
        const bool tells = GetParam();
        fake.windowServer.setTellsChanges(true);
        fake.windowServer.setTellsExisting(tells);
        const auto announce = [&](std::initializer_list<std::uint32_t> numbers) {
            std::vector<Window> windows;
            for (const auto number : numbers) {
                windows.push_back(numbered(number));
            }
            fake.windowServer.setWindows(windows);
            fake.windowServer.announceChange();
            fake.mainLoop.advance(0.2);
        };
        startFocus();
        announce({1, 2, 4});
        engine->pinActiveWindow();
        ASSERT_EQ(engine->pinnedCount(), 1u);

        fake.windowServer.setHiddenWindows({numbered(1)});
        announce({2, 4});
        EXPECT_EQ(engine->pinnedCount(), tells ? 1u : 0u) << "hidden";
        // Turned off and on meanwhile: the read at Turn On shows only what is on screen.
        turnAllOffOrOn();
        turnAllOffOrOn();
        EXPECT_EQ(engine->pinnedCount(), tells ? 1u : 0u) << "after Turn On";
        fake.windowServer.setHiddenWindows({});
        announce({2, 1, 4});
        EXPECT_EQ(sharp(1), tells) << "shown again";
        EXPECT_TRUE(sharp(2));
        EXPECT_FALSE(sharp(4));

        // Closed while hidden: the pin goes, and a new window under the number is not pinned.
        fake.windowServer.setHiddenWindows({numbered(1)});
        announce({2, 4});
        fake.windowServer.setHiddenWindows({});
        announce({2, 4});
        EXPECT_EQ(engine->pinnedCount(), 0u) << "closed";
        announce({2, 1, 4});
        EXPECT_FALSE(sharp(1)) << "a new window under the old number";

        // Another process's window hidden under a pinned number is another window.
        announce({1, 2, 4});
        engine->pinActiveWindow();
        fake.windowServer.setHiddenWindows({numbered(1, 777)});
        announce({2, 4});
        EXPECT_EQ(engine->pinnedCount(), 0u) << "number given again";
    }
}

INSTANTIATE_TEST_SUITE_P(Platforms, HiddenPinsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "TellsWhichExist" : "CannotTell";
                         });

// Turn All Off leaves the pins alone; Turn On brings them back with the effects.
TEST_F(PinnedWindowsTest, TurnAllOffKeepsThePins) {
    startFocus();
    stack({1, 2, 4});
    engine->pinActiveWindow();
    turnAllOffOrOn();
    EXPECT_TRUE(live(PanelKind::focus).empty());
    EXPECT_EQ(engine->pinnedCount(), 1u);
    turnAllOffOrOn();
    stack({2, 1, 4});
    EXPECT_TRUE(sharp(1));
    EXPECT_TRUE(sharp(2));
    EXPECT_FALSE(sharp(4));

    // Pinned while everything is off: the active window as it is now.
    turnAllOffOrOn();
    fake.windowServer.setWindows({numbered(4), numbered(2), numbered(1)});
    engine->pinActiveWindow();
    EXPECT_EQ(engine->pinnedCount(), 2u);
    turnAllOffOrOn();
    stack({5, 4, 2, 1});
    EXPECT_TRUE(sharp(5));
    EXPECT_TRUE(sharp(4));
    EXPECT_TRUE(sharp(1));
    EXPECT_FALSE(sharp(2));

    engine->unpinAll();
    EXPECT_EQ(engine->pinnedCount(), 0u);
    EXPECT_FALSE(sharp(1));
    EXPECT_FALSE(store.hasStoredValue("pinnedWindows")) << "pins are no setting";
}

struct PinCase {
    const char* name;
    const char* mode;
    std::int64_t count;
    std::vector<std::uint32_t> sharp;
    friend std::ostream& operator<<(std::ostream& out, const PinCase& c) { return out << c.name; }
};

class PinsBesideTheChosen : public PinnedWindowsTest,
                            public ::testing::WithParamInterface<PinCase> {};

// The pinned window takes none of the N places, and joins the active application's windows.
TEST_P(PinsBesideTheChosen, ThePinnedWindowJoinsTheChosenOnes) {
    startFocus({{"isolateMode", std::string(GetParam().mode)}, {"isolateCount", GetParam().count}});
    stack({7, 1, 2, 3, 4, 5, 6});
    engine->pinActiveWindow();
    stack({1, 2, 3, 4, 5, 6, 7});
    for (std::uint32_t number = 1; number <= 7; ++number) {
        const auto& expected = GetParam().sharp;
        EXPECT_EQ(sharp(number), std::count(expected.begin(), expected.end(), number) == 1)
            << "window " << number;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PinsBesideTheChosen,
                         ::testing::Values(PinCase{"TopOne", "topN", 1, {1, 7}},
                                           PinCase{"TopTwo", "topN", 2, {1, 2, 7}},
                                           PinCase{"TopThree", "topN", 3, {1, 2, 3, 7}},
                                           PinCase{"TopFour", "topN", 4, {1, 2, 3, 4, 7}},
                                           PinCase{"TopFive", "topN", 5, {1, 2, 3, 4, 5, 7}},
                                           PinCase{"ActiveApp", "activeApp", 1, {1, 3, 7}}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });


// Focus mode with the brief dim: the front window (1, of pid 100) keeps the focus for a second,
// then the tint fades out over the 0.25 s fade.
class BriefDimTest : public OverlayEngineTest {
public:
    using OverlayEngineTest::dragActiveWindowTo;
    using OverlayEngineTest::engine;
    using OverlayEngineTest::fake;
    using OverlayEngineTest::store;

    static constexpr Seconds kDelay = 1.0;
    static constexpr Seconds kFade = 0.25;

    void startBriefDim() {
        store.setBool("focusModeEnabled", true);
        store.setBool("briefDimEnabled", true);
        store.setDouble("briefDimDelay", kDelay);
        engine->start();
        fake.mainLoop.runUntilIdle();
    }
    std::shared_ptr<FakePanelState> focusPanel() {
        const auto focus = live(PanelKind::focus);
        return focus.size() == 1 ? focus[0] : nullptr;
    }
    // Past the delay and the fade: the tint rests.
    void letItRest() {
        fake.mainLoop.advance(kDelay + kFade + 0.05);
        const auto panel = focusPanel();
        ASSERT_TRUE(panel);
        ASSERT_EQ(alpha(panel), 0);
        ASSERT_TRUE(panel->visible) << "kept on screen at nothing, its holes up to date";
    }
    // The window list as the platform sees it after a click on the second window.
    void bringTerminalToFront() {
        fake.workspace.frontmostPID = 200;
        fake.windowServer.setWindows(
            {Window{2, 200, {1000, 200, 600, 500}, 0, 1.0, "Terminal", "sh"},
             Window{1, 100, {100, 100, 800, 600}, 0, 1.0, "Editor", "Notes"}});
        fake.mainLoop.advance(0.15);
    }
};

TEST_F(BriefDimTest, TheTintShowsThroughTheDelayThenFadesOut) {
    startBriefDim();
    const auto panel = focusPanel();
    ASSERT_TRUE(panel);
    fake.mainLoop.advance(kDelay - 0.1);
    EXPECT_DOUBLE_EQ(alpha(panel), 0.45) << "switched on, it shows first";
    EXPECT_TRUE(engine->briefDim().waiting());
    fake.mainLoop.advance(0.1 + kFade / 2);
    EXPECT_GT(alpha(panel), 0.05) << "fading out over the fade duration";
    EXPECT_LT(alpha(panel), 0.40);
    fake.mainLoop.advance(kFade);
    EXPECT_EQ(alpha(panel), 0);
    EXPECT_FALSE(engine->briefDim().waiting()) << "nothing waits while it rests";
}

// What happens to a resting tint: a new active window brings it back with its hole, anything
// else leaves it resting.
struct RestingCase {
    const char* name;
    std::function<void(BriefDimTest&)> act;
    bool tintBack;
};
class BriefDimRestingTest : public BriefDimTest,
                            public ::testing::WithParamInterface<RestingCase> {};

TEST_P(BriefDimRestingTest, OnlyANewActiveWindowBringsTheTintBack) {
    startBriefDim();
    ASSERT_NO_FATAL_FAILURE(letItRest());
    const auto renders = engine->renderCount();
    GetParam().act(*this);
    fake.mainLoop.advance(kFade + 0.05);
    const auto panel = focusPanel();
    ASSERT_TRUE(panel);
    if (!GetParam().tintBack) {
        EXPECT_EQ(alpha(panel), 0);
        EXPECT_GT(engine->renderCount(), renders) << "the case must have rendered";
        return;
    }
    EXPECT_NEAR(alpha(panel), 0.45, 0.001);
    ASSERT_TRUE(panel->mask);
    const Rect front = engine->lastWindows().front().bounds;
    EXPECT_FALSE(panel->mask->contains(static_cast<int>(front.x + front.width / 2),
                                       static_cast<int>(front.y + front.height / 2)))
        << "the hole is the active window's";
    // The tint rests again a delay after the switch.
    fake.mainLoop.advance(kDelay - kFade - 0.2);
    EXPECT_NEAR(alpha(panel), 0.45, 0.001);
    fake.mainLoop.advance(kFade + 0.3);
    EXPECT_EQ(alpha(panel), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BriefDimRestingTest,
    ::testing::Values(
        RestingCase{"AnotherWindowClicked", [](BriefDimTest& d) { d.bringTerminalToFront(); },
                    true},
        RestingCase{"TheActiveWindowClosed",
                    [](BriefDimTest& d) {
                        d.fake.workspace.frontmostPID = 200;
                        d.fake.windowServer.removeWindow(1);
                        d.fake.mainLoop.advance(0.15);
                    },
                    true},
        RestingCase{"TheSameWindowClickedAgain",
                    // Nothing of the list changes; a forced read renders all the same.
                    [](BriefDimTest& d) { d.engine->tracker().refresh(true); }, false},
        RestingCase{"TheActiveWindowDragged",
                    [](BriefDimTest& d) {
                        d.dragActiveWindowTo({300, 100, 800, 600});
                        d.fake.displayLinks.tick();
                    },
                    false},
        RestingCase{"AStrengthKey", [](BriefDimTest& d) { d.engine->adjustStrength(0); }, true},
        RestingCase{"FocusModeSwitchedOffAndOn",
                    [](BriefDimTest& d) {
                        d.engine->switchFocusMode();
                        d.fake.mainLoop.advance(0.5);
                        d.engine->switchFocusMode();
                    },
                    true},
        RestingCase{"TheStrengthEditedInTheFile",
                    [](BriefDimTest& d) { d.store.setDouble("dimIntensityLight", 0.45001); },
                    true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A switch the moment the tint starts to fade out, while it is still all but whole (on GNOME
// Shell without animations the screen shows it gone at once, and a click may follow within a
// few milliseconds), brings it back instead of letting the fade-out run on.
TEST_F(BriefDimTest, ASwitchJustAfterTheFadeOutStartsBringsTheTintBack) {
    startBriefDim();
    const auto panel = focusPanel();
    ASSERT_TRUE(panel);
    fake.mainLoop.advance(kDelay - 0.1);
    for (int step = 0; step < 100 && alpha(panel) == 0.45; ++step) {
        fake.mainLoop.advance(0.002);
    }
    ASSERT_LT(alpha(panel), 0.45) << "the fade-out has begun";
    ASSERT_GT(alpha(panel), 0.445) << "and is still within a hair of the whole tint";
    fake.workspace.frontmostPID = 200;
    fake.windowServer.setWindows(
        {Window{2, 200, {1000, 200, 600, 500}, 0, 1.0, "Terminal", "sh"},
         Window{1, 100, {100, 100, 800, 600}, 0, 1.0, "Editor", "Notes"}});
    engine->tracker().refresh(true);
    fake.mainLoop.advance(kFade + 0.05);
    EXPECT_NEAR(alpha(panel), 0.45, 0.001) << "the new window's tint shows";
    fake.mainLoop.advance(kDelay + 0.05);
    EXPECT_EQ(alpha(panel), 0) << "and rests a delay later";
}

// A strength key while the tint rests shows the new strength at once (as every strength change
// from a key shows), and the wait starts over.
TEST_F(BriefDimTest, AStrengthKeyShowsTheNewStrengthAtOnceAndTheWaitStartsOver) {
    startBriefDim();
    ASSERT_NO_FATAL_FAILURE(letItRest());
    engine->adjustStrength(0.05);
    const auto panel = focusPanel();
    EXPECT_DOUBLE_EQ(alpha(panel), 0.5);
    EXPECT_TRUE(panel->visible);
    fake.mainLoop.advance(kDelay - 0.1);
    EXPECT_DOUBLE_EQ(alpha(panel), 0.5);
    engine->adjustStrength(-0.05);
    fake.mainLoop.advance(kDelay - 0.1);
    EXPECT_DOUBLE_EQ(alpha(panel), 0.45) << "each press restarts the wait";
    fake.mainLoop.advance(kFade + 0.2);
    EXPECT_EQ(alpha(panel), 0);
}

// Off, or with Focus mode off, nothing of it runs: no timer, and the tint stays.
TEST_F(OverlayEngineTest, WithoutTheBriefDimOrFocusModeNothingWaits) {
    const std::vector<std::pair<const char*, SettingValue>> cases[] = {
        {{"focusModeEnabled", true}, {"briefDimEnabled", false}, {"briefDimDelay", 0.5}},
        {{"focusModeEnabled", false},
         {"dimmingEnabled", true},
         {"briefDimEnabled", true},
         {"briefDimDelay", 0.5}},
    };
    for (const auto& settings : cases) {
        for (const auto& [key, value] : settings) {
            store.set(key, value);
        }
        engine->start();
        fake.mainLoop.runUntilIdle();
        EXPECT_FALSE(engine->briefDim().waiting());
        for (const auto& timer : fake.mainLoop.activeTimers()) {
            EXPECT_NE(timer.interval, 0.5) << "no timer of the delay";
        }
        fake.mainLoop.advance(2.0);
        const auto focus = live(PanelKind::focus);
        if (!focus.empty()) {
            EXPECT_DOUBLE_EQ(alpha(focus[0]), 0.45) << "the tint stays";
        }
        engine->stop();
        fake.mainLoop.advance(0.5);
    }
}

} // namespace
} // namespace lumenveil
