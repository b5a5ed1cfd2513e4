// The Qt side of the X11 platform on a virtual desktop: displays, the pointer, and window-list
// events read on Qt's loop.
#include "VirtualDesktop.h"
#include "platform/qt/QtMainLoop.h"
#include "platform/x11/QtScreens.h"
#include "platform/x11/X11EventFilter.h"
#include "platform/x11/X11WindowList.h"
#include "platform/x11/XcbEventPump.h"
#include "tracking/OnScreenWindows.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <gtest/gtest.h>

namespace lumenveil {
namespace {

// QGuiApplication takes argc by reference and keeps using argv, so both have to outlive it. At
// namespace scope they last across all fixtures.
int argc = 1;
char name[] = "lumenveil-x11-tests";
char* argv[] = {name, nullptr};

class QtDesktopTest : public ::testing::Test {
protected:
    // The desktop is started here, before SetUp, so a derived fixture chooses its size and driver
    // through this constructor.
    explicit QtDesktopTest(testing::DesktopOptions options = {1280, 800})
        : desktop(options) {}

    void SetUp() override {
        if (!desktop.isRunning()) {
            GTEST_SKIP() << "no virtual desktop (Xvfb and openbox missing?)";
        }
        ::setenv("DISPLAY", desktop.display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // Both variables have to be set before this line: Qt chooses its platform plugin and
        // connects to the display while the application object is being built.
        app = std::make_unique<QGuiApplication>(argc, argv);
    }

    // Runs Qt's events in slices of up to 20 ms until the condition holds or three seconds have
    // passed. The condition is evaluated again for the result, so it must bear being called
    // repeatedly.
    template <class Condition> bool spinUntil(Condition condition) {
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < 3000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return condition();
    }

    // The order matters: members are destroyed in reverse, so the application closes its
    // connection while the X server is still running.
    testing::VirtualDesktop desktop;
    std::unique_ptr<QGuiApplication> app;
};

// Xorg's dummy driver, whose outputs can be plugged in and out like real monitors.
class TwoDisplayTest : public QtDesktopTest {
protected:
    TwoDisplayTest()
        : QtDesktopTest(testing::DesktopOptions{1024, 768, true}) {}
};

TEST_F(QtDesktopTest, ScreensAndPointerUseTheBottomLeftSystem) {
    QtScreens screens(X11EventFilter::connection());
    const auto list = screens.screens();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].frame, (Rect{0, 0, 1280, 800}));
    EXPECT_EQ(list[0].backingScale, 1.0);
    ASSERT_TRUE(screens.mainScreen());
    EXPECT_EQ(screens.mainScreen()->displayID, list[0].displayID);

    xcb_connection_t* c = X11EventFilter::connection();
    // X counts y downwards from the top, the screens count upwards from the bottom: 200 px down on
    // an 800 px high display is y = 800 - 200 = 600.
    xcb_warp_pointer(c, XCB_WINDOW_NONE, X11EventFilter::root(), 0, 0, 0, 0, 100, 200);
    xcb_flush(c);
    EXPECT_TRUE(spinUntil([&] {
        return screens.location() == Point{100, 600};
    })) << screens.location().x
        << "," << screens.location().y;
}

// The list reads its own connection on Qt's loop, and watching Qt's windows there leaves the
// events Qt chose for them alone (keys, exposure, focus).
TEST_F(QtDesktopTest, WindowListFollowsOnItsOwnConnectionAndLeavesQtsWindowsAlone) {
    QtMainLoop loop;
    QtScreens screens(X11EventFilter::connection());
    auto pump = XcbEventPump::connect(loop);
    ASSERT_TRUE(pump);
    X11Desktop model(pump->connection(), X11EventFilter::root());
    X11WindowList windows(pump->connection(), model, xcb::Atoms::intern(pump->connection()), loop,
                          [] { return QtScreens::rootCoordinates(); });
    pump->setHandler([&](const xcb_generic_event_t* e) {
        model.handleEvent(e);
        windows.handleEvent(e);
    });
    windows.setAfterRead([&] { pump->handleQueuedSoon(); });
    auto watch = windows.watchChanges([](const WindowListChange&) {});

    QWindow own;
    own.setGeometry(400, 300, 200, 150);
    own.show();
    xcb_connection_t* client = desktop.connect();
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(client)).data;
    const xcb_window_t id = xcb_generate_id(client);
    xcb_create_window(client, XCB_COPY_FROM_PARENT, id, screen->root, 50, 60, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(client, id);
    xcb_flush(client);
    auto find = [&](xcb_window_t window) -> std::optional<WindowRecord> {
        for (const auto& w : windows.onScreenWindows().value_or(std::vector<WindowRecord>{})) {
            if (w.windowID == window) {
                return w;
            }
        }
        return std::nullopt;
    };
    auto present = [&](xcb_window_t window) { return find(window).has_value(); };
    EXPECT_TRUE(spinUntil([&] { return present(id); }));
    ASSERT_TRUE(spinUntil([&] { return present(static_cast<xcb_window_t>(own.winId())); }));
    xcb_connection_t* qt = X11EventFilter::connection();
    xcb::Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        qt, xcb_get_window_attributes(qt, static_cast<xcb_window_t>(own.winId())), nullptr));
    ASSERT_TRUE(attributes);
    EXPECT_TRUE(attributes->your_event_mask & XCB_EVENT_MASK_KEY_PRESS);
    EXPECT_TRUE(attributes->your_event_mask & XCB_EVENT_MASK_EXPOSURE);

    // The list goes by events: moving takes no poll but the loop's own turns.
    const std::uint32_t position[] = {500, 100};
    xcb_configure_window(client, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
    xcb_flush(client);
    EXPECT_TRUE(spinUntil([&] { return find(id) && find(id)->bounds.x >= 500; }));
    xcb_destroy_window(client, id);
    xcb_flush(client);
    EXPECT_TRUE(spinUntil([&] { return !present(id); }));
    xcb_disconnect(client);
}

TEST_F(TwoDisplayTest, PluggingADisplayInAndOutNotifiesWithDistinctIDsAndFrames) {
    QtMainLoop loop;
    QtScreens screens(X11EventFilter::connection());
    int changes = 0;
    auto observation = screens.observeChanges([&] { ++changes; });

    ASSERT_TRUE(desktop.plugDisplay(1, 800, 600));
    // The new screen and its notification are awaited together, since either alone would not show
    // that observers are told.
    ASSERT_TRUE(spinUntil([&] { return screens.screens().size() == 2 && changes > 0; }));
    const auto list = screens.screens();
    EXPECT_NE(list[0].displayID, list[1].displayID);
    EXPECT_NE(list[0].displayID, 0u);
    EXPECT_NE(list[1].displayID, 0u);
    // The second display's top is level with the primary's: 768 - 600 above the origin.
    const Rect second = list[0].frame.x == 0 ? list[1].frame : list[0].frame;
    EXPECT_EQ(second, (Rect{1024, 168, 800, 600}));

    // Reset so that the notification from plugging in cannot pass for the one from unplugging.
    changes = 0;
    desktop.unplugDisplay(1);
    EXPECT_TRUE(spinUntil([&] { return screens.screens().size() == 1 && changes > 0; }));
    EXPECT_EQ(screens.screens()[0].frame, (Rect{0, 0, 1024, 768}));
}

TEST_F(TwoDisplayTest, MainScreenIsTheOneHoldingTheActiveWindow) {
    ASSERT_TRUE(desktop.plugDisplay(1, 800, 600));
    QtMainLoop loop;
    X11EventFilter filter;
    std::unique_ptr<X11WindowList> windows;
    // The callback reaches the list through a pointer that is still empty here, so the main screen
    // must not be asked for until the list is created below.
    QtScreens screens(X11EventFilter::connection(), [&] { return windows->activeWindowCentre(); });
    X11Desktop model(X11EventFilter::connection(), X11EventFilter::root());
    windows = std::make_unique<X11WindowList>(X11EventFilter::connection(), model,
                                              xcb::Atoms::intern(X11EventFilter::connection()),
                                              loop, [] { return QtScreens::rootCoordinates(); });
    auto subscription =
        filter.subscribe([&](const xcb_generic_event_t* e) { windows->handleEvent(e); });
    ASSERT_TRUE(spinUntil([&] { return screens.screens().size() == 2; }));
    // Taken before the client window exists, as the screen to compare with later.
    const auto primary = screens.mainScreen();
    ASSERT_TRUE(primary);

    xcb_connection_t* client = desktop.connect();
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(client)).data;
    const xcb_window_t id = xcb_generate_id(client);
    // The second display covers x 1024 to 1824, so a window from 1200 to 1500 lies wholly on it.
    xcb_create_window(client, XCB_COPY_FROM_PARENT, id, screen->root, 1200, 100, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    std::uint32_t hints[18] = {1 | 4, 1200, 100}; // USPosition | PPosition: keep the place
    xcb_change_property(client, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    xcb_map_window(client, id);
    xcb_flush(client);
    // Activated through the window manager, as a click would.
    ASSERT_TRUE(spinUntil([&] { return windows->window(id).has_value(); }));
    // Blocks until xdotool returns; Qt handles the resulting events only in the wait that follows.
    desktop.run({"xdotool", "windowactivate", "--sync", std::to_string(id)});
    EXPECT_TRUE(spinUntil([&] {
        const auto main = screens.mainScreen();
        return main && main->displayID != primary->displayID && main->frame.x == 1024;
    }));
    xcb_disconnect(client);
}

} // namespace
} // namespace lumenveil
