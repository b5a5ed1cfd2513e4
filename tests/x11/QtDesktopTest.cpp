// The Qt side of the X11 platform on a virtual desktop: displays, the pointer, and window-list
// events arriving through Qt's own connection.
#include "VirtualDesktop.h"
#include "platform/x11/QtMainLoop.h"
#include "platform/x11/QtScreens.h"
#include "platform/x11/X11EventFilter.h"
#include "platform/x11/X11WindowList.h"
#include "tracking/WindowList.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <cstdlib>
#include <gtest/gtest.h>

namespace lumenveil {
namespace {

int argc = 1;
char name[] = "lumenveil-x11-tests";
char* argv[] = {name, nullptr};

class QtDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop.isRunning()) {
            GTEST_SKIP() << "no virtual desktop (Xvfb and openbox missing?)";
        }
        ::setenv("DISPLAY", desktop.display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        app = std::make_unique<QGuiApplication>(argc, argv);
    }

    template <class Condition> bool spinUntil(Condition condition) {
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < 3000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return condition();
    }

    testing::VirtualDesktop desktop{1280, 800};
    std::unique_ptr<QGuiApplication> app;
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
    xcb_warp_pointer(c, XCB_WINDOW_NONE, X11EventFilter::root(), 0, 0, 0, 0, 100, 200);
    xcb_flush(c);
    EXPECT_TRUE(spinUntil([&] {
        return screens.location() == Point{100, 600};
    })) << screens.location().x
        << "," << screens.location().y;
}

TEST_F(QtDesktopTest, WindowListIsFedByQtsOwnConnection) {
    QtMainLoop loop;
    QtScreens screens(X11EventFilter::connection());
    X11EventFilter filter;
    X11WindowList windows(X11EventFilter::connection(), X11EventFilter::root(), loop,
                          [&] { return screens.primaryOrigin(); });
    auto subscription =
        filter.subscribe([&](const xcb_generic_event_t* e) { windows.handleEvent(e); });

    xcb_connection_t* client = desktop.connect();
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(client)).data;
    const xcb_window_t id = xcb_generate_id(client);
    xcb_create_window(client, XCB_COPY_FROM_PARENT, id, screen->root, 50, 60, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(client, id);
    xcb_flush(client);
    auto present = [&] {
        for (const auto& w : readOnScreenWindows(windows)) {
            if (w.windowID == id) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(spinUntil(present));
    xcb_destroy_window(client, id);
    xcb_flush(client);
    EXPECT_TRUE(spinUntil([&] { return !present(); }));
    xcb_disconnect(client);
}

} // namespace
} // namespace lumenveil
