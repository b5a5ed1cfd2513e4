// Global hot keys against a real X server: typed combinations reach their handlers, and one
// that another client holds is refused with a negative status.
#include "platform/x11/X11HotkeyService.h"

#include "VirtualDesktop.h"
#include "platform/fake/FakeMainLoop.h"
#include "platform/linux/KeyCodes.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace lumenveil {
namespace {

// Spot checks pin known pairs, then a loop checks that the two lookups are inverses of each other.
TEST(KeyCodesTable, PhysicalKeysRoundTrip) {
    EXPECT_EQ(evdevCodeForCarbonKey(3), 33u);  // F
    EXPECT_EQ(evdevCodeForCarbonKey(29), 11u); // 0
    EXPECT_EQ(evdevCodeForCarbonKey(24), 13u); // equal
    EXPECT_EQ(evdevCodeForCarbonKey(27), 12u); // minus
    EXPECT_EQ(evdevCodeForCarbonKey(69), 78u); // keypad plus
    EXPECT_EQ(evdevCodeForCarbonKey(78), 74u); // keypad minus
    // 52 has no evdev counterpart, which the refusal test below relies on.
    EXPECT_FALSE(evdevCodeForCarbonKey(52));
    for (std::uint32_t carbon = 0; carbon < 128; ++carbon) {
        // Codes without a mapping are skipped. If two codes shared one evdev code, the reverse
        // lookup could return only one of them and the other would fail here.
        if (const auto evdev = evdevCodeForCarbonKey(carbon)) {
            EXPECT_EQ(carbonKeyForEvdevCode(*evdev), carbon);
        }
    }
}

// GoogleTest builds a new fixture for each test, so each gets its own X server, and a changed
// keymap or a lock left on cannot reach the next test.
class X11HotkeyServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop.isRunning()) {
            GTEST_SKIP() << "no virtual desktop";
        }
        connection = desktop.connect();
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        service = std::make_unique<X11HotkeyService>(connection, root, loop);
    }
    // Runs even when SetUp skipped, so both pointers may still be null here. The service goes
    // first because it was built on the connection, which must still be open while it is
    // destroyed.
    void TearDown() override {
        service.reset();
        if (connection) {
            xcb_disconnect(connection);
        }
    }
    // Events go to the service first, then the fake loop runs what is queued, then the condition
    // is checked. With the default 40 rounds of 50 ms it gives up after about two seconds.
    bool pumpUntil(const std::function<bool()>& condition) {
        return testing::pumpUntil(
            connection, [this](const xcb_generic_event_t* event) { service->handleEvent(event); },
            [this] { loop.runUntilIdle(); }, condition);
    }
    // Only sends the keys; handlers run no earlier than the next pumpUntil.
    void type(const std::string& keys) {
        testing::runAndCapture({"xdotool", "key", keys}, desktop.display());
    }

    testing::VirtualDesktop desktop;
    FakeMainLoop loop;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    std::unique_ptr<X11HotkeyService> service;
};

TEST_F(X11HotkeyServiceTest, TypedCombinationReachesItsHandlerEvenWithCapsLock) {
    int presses = 0;
    auto result =
        service->registerHotKey(3, carbon::controlKey | carbon::optionKey, [&] { ++presses; });
    ASSERT_EQ(result.status, 0);
    type("ctrl+alt+f");
    EXPECT_TRUE(pumpUntil([&] { return presses == 1; }));
    // X matches a grab's modifiers exactly, so with Caps Lock on the same keys arrive with the
    // Lock bit added and need a grab of their own.
    type("Caps_Lock");
    type("ctrl+alt+f");
    EXPECT_TRUE(pumpUntil([&] { return presses == 2; }));
    type("Caps_Lock");
    // Keys arrive in the order typed: once a later combination's press arrived, an earlier one
    // that was going to has arrived too.
    int sentinel = 0;
    auto marker =
        service->registerHotKey(5, carbon::controlKey | carbon::optionKey, [&] { ++sentinel; });
    ASSERT_EQ(marker.status, 0);
    type("ctrl+f");
    type("ctrl+alt+g");
    ASSERT_TRUE(pumpUntil([&] { return sentinel == 1; }));
    EXPECT_EQ(presses, 2) << "other modifiers are another combination";

    result.registration.cancel();
    type("ctrl+alt+f");
    // G serves as the marker again: once its second press has arrived, a press of the cancelled F
    // combination would have arrived too.
    type("ctrl+alt+g");
    ASSERT_TRUE(pumpUntil([&] { return sentinel == 2; }));
    EXPECT_EQ(presses, 2) << "released";
}

TEST(X11HotkeyLocks, EveryCombinationOfTheLocksThatExist) {
    using Masks = std::vector<std::uint16_t>;
    // The comparison is order-sensitive: no lock comes first, then Caps Lock, the other lock, and
    // both together.
    EXPECT_EQ(X11HotkeyService::lockVariants(XCB_MOD_MASK_2, 0),
              (Masks{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2}));
    // A zero mask means no such lock, so it adds no duplicate entries.
    EXPECT_EQ(X11HotkeyService::lockVariants(0, 0), (Masks{0, XCB_MOD_MASK_LOCK}));
    // Three independent locks give 2 * 2 * 2 = 8 combinations.
    EXPECT_EQ(X11HotkeyService::lockVariants(XCB_MOD_MASK_2, XCB_MOD_MASK_5).size(), 8u);
    // A lock on a modifier that is part of a shortcut would swallow that shortcut's meaning.
    EXPECT_EQ(X11HotkeyService::lockVariants(XCB_MOD_MASK_1, 0), (Masks{0, XCB_MOD_MASK_LOCK}));
}

TEST_F(X11HotkeyServiceTest, NumLockOnAnotherModifierIsFollowed) {
    int presses = 0;
    auto result =
        service->registerHotKey(3, carbon::controlKey | carbon::optionKey, [&] { ++presses; });
    ASSERT_EQ(result.status, 0);
    // As a user's xmodmap might: Num Lock sets Mod3 instead of Mod2.
    testing::runAndCapture({"xmodmap", "-e", "clear mod2", "-e", "add mod3 = Num_Lock"},
                           desktop.display());
    // Typing must wait until the service has taken up the new mapping; before that, no grab would
    // include Mod3.
    EXPECT_TRUE(pumpUntil([&] {
        const auto& masks = service->lockMasks();
        return std::find(masks.begin(), masks.end(), XCB_MOD_MASK_3) != masks.end();
    }));
    type("Num_Lock");
    type("ctrl+alt+f");
    EXPECT_TRUE(pumpUntil([&] { return presses == 1; })) << "with Num Lock on, as Mod3";
    type("Num_Lock");
}

TEST_F(X11HotkeyServiceTest, CombinationHeldByAnotherClientIsRefused) {
    xcb_connection_t* other = desktop.connect();
    const xcb_keycode_t g = 34 + 8;
    xcb_grab_key(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, g, XCB_GRAB_MODE_ASYNC,
                 XCB_GRAB_MODE_ASYNC);
    xcb_flush(other);
    // A round trip makes sure the grab is in place before ours.
    auto* reply = xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr);
    std::free(reply);
    const auto result = service->registerHotKey(5, carbon::controlKey | carbon::optionKey, [] {});
    EXPECT_LT(result.status, 0);
    EXPECT_FALSE(result.registration.isActive());
    EXPECT_EQ(service->registerHotKey(52, carbon::controlKey, [] {}).status,
              hotkeystatus::noSuchKey);
    xcb_disconnect(other);
}

} // namespace
} // namespace lumenveil
