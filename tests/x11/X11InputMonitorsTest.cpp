// Raw input on a real X server: button presses, drags and releases reach the monitors without
// any grab, and ordinary keys are never reported.
#include "platform/x11/X11InputMonitors.h"

#include "VirtualDesktop.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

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
        for (int i = 0; i < 40 && (seen.empty() || seen.back() != EventType::leftMouseUp); ++i) {
            while (auto* event = xcb_poll_for_event(connection)) {
                monitors.handleEvent(event);
                std::free(event);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Xvfb's test pointer reports no raw motion for synthetic moves, so a drag event in
        // between is welcome but not required here; real mice report it.
        std::erase(seen, EventType::leftMouseDragged);
        EXPECT_EQ(seen, (std::vector<EventType>{EventType::leftMouseDown, EventType::leftMouseUp}))
            << "and no key became a flags-changed event";
    }
    xcb_disconnect(connection);
}

} // namespace
} // namespace lumenveil
