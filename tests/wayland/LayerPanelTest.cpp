// Layer-shell panels on a real headless sway, read back from the screen with grim.
#include "platform/wayland/layer/LayerPanel.h"

#include "SwayDesktop.h"
#include "platform/fake/FakeMainLoop.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace lumenveil {
namespace {

using Rgb = testing::SwayDesktop::Rgb;
using testing::describe;
using testing::near;

class LayerPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sway.isRunning()) {
            GTEST_SKIP() << "no headless sway (sway and setpriv missing?)";
        }
        display = WaylandDisplay::connect(loop, sway.displayPath().c_str());
        ASSERT_TRUE(display);
        ASSERT_TRUE(display->missing().empty());
        factory = std::make_unique<LayerPanelFactory>(*display, [] {
            return DesktopCoordinates{Rect{0, 0, 1280, 800}};
        });
        // A white window over the whole output.
        sway.openWindow("org.example.white", "ffffff");
        ASSERT_TRUE(eventually([&] { return near(sway.pixel(640, 400), kWhite, 2); }));
    }

    // Runs the loop and the compositor's answers until the condition holds.
    bool eventually(const std::function<bool()>& condition) {
        for (int i = 0; i < 150; ++i) {
            loop.runUntilIdle();
            display ? (void)display->roundtrip() : (void)0;
            loop.runUntilIdle();
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    static constexpr Rgb kWhite{255, 255, 255};
    testing::SwayDesktop sway;
    FakeMainLoop loop;
    std::unique_ptr<WaylandDisplay> display;
    std::unique_ptr<LayerPanelFactory> factory;
};

// Focus mode's panel: half-strength black over the window, and a hole where the sharp window
// is (panel pixels, origin top-left).
TEST_F(LayerPanelTest, AFocusPanelTintsTheWindowsAndLeavesItsHoleClear) {
    auto panel = factory->createPanel(PanelKind::focus, Rect{0, 0, 1280, 800}, 1.0);
    PanelContent content;
    content.background = Color{0, 0, 0, 1};
    panel->setContent(content);
    panel->setMask(Region::fromRect(Rect{0, 0, 1280, 800}) -
                   Region::fromRect(Rect{100, 100, 300, 200}));
    panel->setAlpha(0.5);
    panel->orderFront();
    EXPECT_TRUE(eventually([&] {
        return near(sway.pixel(900, 600), Rgb{128, 128, 128}, 3);
    })) << describe(sway.pixel(900, 600));
    EXPECT_TRUE(near(sway.pixel(200, 200), kWhite, 2))
        << "the hole: " << describe(sway.pixel(200, 200));
    if (const char* shots = std::getenv("LUMENVEIL_SHOTS")) {
        sway.screenshot(std::string(shots) + "/layer-focus.png");
    }

    // Suspended (sway's news stopped), the panel goes while still told to show; it comes back
    // as it was when the suspension ends.
    factory->setSuspended(true);
    EXPECT_TRUE(eventually([&] { return near(sway.pixel(900, 600), kWhite, 2); }))
        << describe(sway.pixel(900, 600));
    panel->setAlpha(0.5);
    EXPECT_TRUE(panel->isVisible());
    factory->setSuspended(false);
    EXPECT_TRUE(eventually([&] {
        return near(sway.pixel(900, 600), Rgb{128, 128, 128}, 3);
    })) << describe(sway.pixel(900, 600));

    panel->orderOut();
    EXPECT_TRUE(eventually([&] { return near(sway.pixel(900, 600), kWhite, 2); }))
        << describe(sway.pixel(900, 600));
}

// A fade ends on its target even when the compositor's last frame came before the fade's end
// (virtual time here: half-way through, then past the end).
TEST_F(LayerPanelTest, AFadeEndsOnItsTargetAlpha) {
    auto panel = factory->createPanel(PanelKind::focus, Rect{0, 0, 1280, 800}, 1.0);
    PanelContent content;
    content.background = Color{0, 0, 0, 1};
    panel->setContent(content);
    panel->orderFront();
    panel->animateAlpha(0.5, 1.0, [] {});
    loop.advance(0.5);
    ASSERT_TRUE(eventually([&] { return sway.pixel(900, 600).red < 250; }))
        << "a step of the fade shows: " << describe(sway.pixel(900, 600));
    loop.advance(1.0);
    EXPECT_TRUE(eventually([&] {
        return near(sway.pixel(900, 600), Rgb{128, 128, 128}, 3);
    })) << describe(sway.pixel(900, 600));
}

// Dim background lies below the windows: a window over the whole output keeps its pixels.
TEST_F(LayerPanelTest, ADimBackgroundPanelStaysBelowTheWindows) {
    auto panel = factory->createPanel(PanelKind::backgroundDim, Rect{0, 0, 1280, 800}, 1.0);
    PanelContent content;
    content.background = Color{0, 0, 0, 1};
    panel->setContent(content);
    panel->setAlpha(0.5);
    panel->orderFront();
    auto top = factory->createPanel(PanelKind::focus, Rect{0, 0, 1280, 800}, 1.0);
    top->setContent(content);
    top->setMask(Region::fromRect(Rect{0, 0, 10, 10}));
    top->setAlpha(1.0);
    top->orderFront();
    // Once the top panel's corner shows, the bottom one has been drawn too.
    ASSERT_TRUE(eventually([&] { return near(sway.pixel(5, 5), Rgb{0, 0, 0}, 2); }));
    EXPECT_TRUE(near(sway.pixel(640, 400), kWhite, 2)) << describe(sway.pixel(640, 400));
}

} // namespace
} // namespace lumenveil
