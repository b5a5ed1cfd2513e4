// sway's window list against a real headless sway.
#include "platform/wayland/sway/SwayWindowList.h"

#include "Eventually.h"
#include "SwayDesktop.h"
#include "platform/fake/FakeMainLoop.h"

#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace lumenveil {
namespace {

class SwayWindowListTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sway.isRunning()) {
            GTEST_SKIP() << "no headless sway (sway and setpriv missing?)";
        }
        list = std::make_unique<SwayWindowList>(loop, sway.socket(), [] { return Point{}; });
    }

    // Runs the loop's turns, its watched sockets included, until the condition holds.
    bool eventually(const std::function<bool()>& condition) {
        return testing::eventually(
            [&] {
                loop.runUntilIdle();
                return condition();
            },
            std::chrono::seconds(4), std::chrono::milliseconds(20));
    }

    std::vector<std::string> appIds() {
        std::vector<std::string> ids;
        for (const auto& w : list->onScreenWindows().value_or(std::vector<WindowRecord>{})) {
            ids.push_back(w.bundleID);
        }
        return ids;
    }

    testing::SwayDesktop sway;
    FakeMainLoop loop;
    std::unique_ptr<SwayWindowList> list;
};

TEST_F(SwayWindowListTest, TheFocusedWindowComesFirstAndAFocusChangeIsToldAtOnce) {
    const pid_t first = sway.openWindow("org.example.first", "ffffff");
    ASSERT_TRUE(eventually([&] { return appIds().size() == 1; }));
    const pid_t second = sway.openWindow("org.example.second", "0000ff");
    ASSERT_TRUE(eventually([&] { return appIds().size() == 2; }));
    EXPECT_THAT(appIds(), ::testing::ElementsAre("org.example.second", "org.example.first"));
    EXPECT_EQ(list->frontmostApplicationPID(), second);
    const auto tiled = list->onScreenWindows()->at(1).bounds;
    EXPECT_EQ(tiled.x, 0);
    EXPECT_EQ(tiled.height, 800) << "the title bar is part of the frame";

    int changes = 0;
    int activations = 0;
    auto watch = list->watchChanges([&](const WindowListChange&) { ++changes; });
    auto observer =
        list->addObserver(WorkspaceEvent::didActivateApplication, [&] { ++activations; });
    sway.command("[app_id=org.example.first] focus");
    EXPECT_TRUE(eventually([&] { return changes > 0 && activations > 0; }));
    EXPECT_EQ(list->frontmostApplicationPID(), first);
    EXPECT_EQ(list->runningApplications().size(), 2u);
}

// A floating window moves without any event from sway: every read asks afresh.
TEST_F(SwayWindowListTest, AFloatingWindowMovedIsReadWhereItIs) {
    sway.openWindow("org.example.floating", "ff0000");
    ASSERT_TRUE(eventually([&] { return appIds().size() == 1; }));
    sway.command("[app_id=org.example.floating] floating enable, resize set 400 300, "
                 "move position 100 100");
    ASSERT_TRUE(eventually([&] { return list->onScreenWindows()->at(0).bounds.x == 100; }));
    sway.command("[app_id=org.example.floating] move position 300 200");
    EXPECT_EQ(list->onScreenWindows()->at(0).bounds.x, 300);

    // Watched, the focused floating window is looked at by itself: a move is told within a
    // tenth of a second, then each further move at display rate.
    int changes = 0;
    auto watch = list->watchChanges([&](const WindowListChange&) { ++changes; });
    list->onScreenWindows();
    sway.command("[app_id=org.example.floating] move position 500 200");
    EXPECT_TRUE(eventually([&] {
        loop.advance(0.1);
        return changes > 0;
    }));
    EXPECT_EQ(list->onScreenWindows()->at(0).bounds.x, 500);
    const int afterFirst = changes;
    sway.command("[app_id=org.example.floating] move position 520 200");
    EXPECT_TRUE(eventually([&] {
        loop.advance(1.0 / 60.0);
        return changes > afterFirst;
    }));
    // Still again, it is looked at ten times a second and tells nothing.
    loop.advance(1.0);
    const int still = changes;
    loop.advance(1.0);
    EXPECT_EQ(changes, still);
}

TEST_F(SwayWindowListTest, SwayEndingIsToldOnceAndReadsFailQuietly) {
    int closed = 0;
    list->setConnectionHandler([&](bool connected) { closed += connected ? 100 : 1; });
    auto watch = list->watchChanges([](const WindowListChange&) {});
    sway.stop();
    EXPECT_TRUE(eventually([&] { return closed == 1; }));
    EXPECT_FALSE(list->onScreenWindows());
    EXPECT_FALSE(list->frontmostApplicationPID());
}

} // namespace
} // namespace lumenveil
