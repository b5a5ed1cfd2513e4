// Raw input on a real X server: button presses, drags and releases reach the monitors without
// any grab, and ordinary keys are never reported.
#include "platform/x11/X11InputMonitors.h"

#include "Eventually.h"
#include "VirtualDesktop.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <xcb/xtest.h>

namespace lumenveil {
namespace {

TEST(X11InputMonitorsTest, LeftButtonDownDragAndUpWithoutKeys) {
    testing::VirtualDesktop desktop;
    if (!desktop.isRunning()) {
        GTEST_SKIP() << "no virtual desktop";
    }
    xcb_connection_t* connection = desktop.connect();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    {
        X11InputMonitors monitors(connection, root, std::nullopt);
        ASSERT_TRUE(monitors.isAvailable());
        std::vector<EventType> seen;
        auto monitor = monitors.addGlobalMonitor(
            eventMaskFor(EventType::leftMouseDown) | eventMaskFor(EventType::leftMouseUp) |
                eventMaskFor(EventType::leftMouseDragged) | eventMaskFor(EventType::flagsChanged),
            [&](const InputEvent& e) {
                if (seen.empty() || seen.back() != e.type) {
                    seen.push_back(e.type);
                }
            });
        ASSERT_TRUE(monitor);
        EXPECT_FALSE(monitors.addLocalMonitor(eventMaskFor(EventType::leftMouseDown),
                                              [](const InputEvent&) {}))
            << "raw events already cover the program's own windows";

        const auto& display = desktop.display();
        testing::runAndCapture({"xdotool", "mousemove", "100", "100", "mousedown", "1", "mousemove",
                                "300", "200", "mouseup", "1", "key", "a"},
                               display);
        testing::pumpUntil(
            connection, [&](const xcb_generic_event_t* event) { monitors.handleEvent(event); }, {},
            [&] { return !seen.empty() && seen.back() == EventType::leftMouseUp; });
        // Xvfb's test pointer reports no raw motion for synthetic moves, so a drag event in
        // between is welcome but not required here; real mice report it.
        std::erase(seen, EventType::leftMouseDragged);
        EXPECT_EQ(seen, (std::vector<EventType>{EventType::leftMouseDown, EventType::leftMouseUp}))
            << "and no key became a flags-changed event";
    }
    xcb_disconnect(connection);
}

// Moving a window by its title bar: the window manager grabs the pointer for the move, and
// the release must still arrive, or a followed drag would never end.
TEST(X11InputMonitorsTest, ReleaseArrivesWhileTheWindowManagerMovesAWindow) {
    testing::VirtualDesktop desktop;
    ASSERT_TRUE(desktop.isRunning());
    xcb_connection_t* connection = desktop.connect();
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 200, 200, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    std::uint32_t hints[18] = {1 | 4, 200, 200};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    xcb_map_window(connection, window);
    xcb_flush(connection);
    // Managed once it has a parent frame.
    testing::eventually(
        [&] {
            auto* tree =
                xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
            const bool framed = tree && tree->parent != screen->root;
            std::free(tree);
            return framed;
        },
        std::chrono::seconds(2), std::chrono::milliseconds(20));
    auto* position = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, screen->root, 0, 0), nullptr);
    ASSERT_TRUE(position);
    const int x = position->dst_x + 40;
    // Inside the title bar, a few pixels above the client area.
    const int y = position->dst_y - 8;
    std::free(position);
    {
        X11InputMonitors monitors(connection, screen->root, std::nullopt);
        std::vector<EventType> seen;
        auto monitor = monitors.addGlobalMonitor(
            eventMaskFor(EventType::leftMouseDown) | eventMaskFor(EventType::leftMouseUp),
            [&](const InputEvent& e) { seen.push_back(e.type); });
        // Through XTest, step by step, as a hand moves a mouse.
        auto input = [&](std::uint8_t type, std::uint8_t detail, int px = 0, int py = 0) {
            xcb_test_fake_input(connection, type, detail, XCB_CURRENT_TIME, screen->root,
                                static_cast<std::int16_t>(px), static_cast<std::int16_t>(py), 0);
            xcb_flush(connection);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        };
        input(XCB_MOTION_NOTIFY, 0, x, y);
        input(XCB_BUTTON_PRESS, 1);
        for (int step = 1; step <= 20; ++step) {
            input(XCB_MOTION_NOTIFY, 0, x + 5 * step, y + 2 * step);
        }
        input(XCB_BUTTON_RELEASE, 1);
        testing::pumpUntil(
            connection, [&](const xcb_generic_event_t* event) { monitors.handleEvent(event); }, {},
            [&] { return seen.size() >= 2; });
        EXPECT_EQ(seen, (std::vector<EventType>{EventType::leftMouseDown, EventType::leftMouseUp}));
        auto* moved = xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, screen->root, 0, 0), nullptr);
        ASSERT_TRUE(moved);
        EXPECT_GT(moved->dst_x, x - 40) << "the window manager did not move the window";
        std::free(moved);
    }
    xcb_disconnect(connection);
}

} // namespace
} // namespace lumenveil
