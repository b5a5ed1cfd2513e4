// When the compositor has taken a panel window in, as the X server tells it.
#include "platform/x11/CompositorIntake.h"

#include "VirtualDesktop.h"
#include "platform/fake/FakeMainLoop.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace lumenveil {
namespace {

class CompositorIntakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop.isRunning()) {
            GTEST_SKIP() << "no virtual desktop (Xvfb and openbox missing?)";
        }
        program = desktop.connect();
        compositor = desktop.connect();
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(program)).data;
        // An override-redirect window that hears of its own destruction, as a panel is made.
        state->window = xcb_generate_id(program);
        const std::uint32_t values[] = {1, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(program, XCB_COPY_FROM_PARENT, state->window, screen->root, 0, 0, 100,
                          100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_flush(program);
        state->takenIn = [this] { ++takenIn; };
        intake = std::make_unique<CompositorIntake>(program, loop, [this] { ++heldBack; });
    }
    void TearDown() override {
        intake.reset();
        for (auto* c : {compositor, program}) {
            if (c) {
                xcb_disconnect(c);
            }
        }
    }

    // The compositor's choice of the window's events, done by the server once this returns.
    void compositorSelects(std::uint32_t mask) {
        xcb_change_window_attributes(compositor, state->window, XCB_CW_EVENT_MASK, &mask);
        std::free(xcb_get_input_focus_reply(compositor, xcb_get_input_focus(compositor), nullptr));
    }

    testing::VirtualDesktop desktop;
    FakeMainLoop loop;
    xcb_connection_t* program = nullptr;
    xcb_connection_t* compositor = nullptr;
    std::shared_ptr<X11PanelState> state = std::make_shared<X11PanelState>();
    int takenIn = 0;
    int heldBack = 0;
    std::unique_ptr<CompositorIntake> intake;
};

// Neither the panel's own events nor another client's structure events count: only another
// client following its properties does, and the panel hears of it once. A panel to be shown
// that waits for seconds is told of once.
TEST_F(CompositorIntakeTest, APanelIsTakenInWhenAnotherClientFollowsItsProperties) {
    intake->watch(state);
    compositorSelects(XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    loop.advance(1);
    EXPECT_EQ(takenIn, 0);
    EXPECT_FALSE(state->followed);

    state->wantsVisible = true;
    loop.advance(2.5);
    EXPECT_EQ(heldBack, 1) << "held back for more than 3 seconds";
    loop.advance(5);
    EXPECT_EQ(heldBack, 1) << "said once";

    compositorSelects(XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
    loop.advance(1);
    EXPECT_EQ(takenIn, 1);
    EXPECT_TRUE(state->followed);
    loop.advance(5);
    EXPECT_EQ(takenIn, 1) << "no longer asked about";

    // Another compositor: the panel waits again, and is told again.
    intake->forgetAll();
    intake->watch(state);
    EXPECT_FALSE(state->followed);
    loop.advance(0.1);
    EXPECT_EQ(takenIn, 2);
}

} // namespace
} // namespace lumenveil
