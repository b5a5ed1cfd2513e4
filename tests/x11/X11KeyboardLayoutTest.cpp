// The keyboard layout from a real X server's keymap, and a layout switch.
#include "platform/x11/X11KeyboardLayout.h"

#include "VirtualDesktop.h"
#include "controls/LayoutAliases.h"
#include "platform/linux/KeyCodes.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

// The XKB protocol header names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace lumenveil {
namespace {

bool contains(const std::vector<LayoutSymbolKey>& symbols, const LayoutSymbolKey& key) {
    return std::find(symbols.begin(), symbols.end(), key) != symbols.end();
}

TEST(X11KeyboardLayoutTest, UsLayoutSymbolsAndASwitchToGerman) {
    testing::VirtualDesktop desktop;
    if (!desktop.isRunning()) {
        GTEST_SKIP() << "no virtual desktop";
    }
    // The layout is set before the connection opens, so the first keymap read over it is the US
    // one.
    testing::runAndCapture({"setxkbmap", "us"}, desktop.display());
    xcb_connection_t* connection = desktop.connect();
    {
        // The inner block ends the layout and its observer while the connection they use is still
        // open.
        X11KeyboardLayout layout(connection);
        ASSERT_TRUE(layout.isAvailable());
        auto symbols = readLayoutSymbols(layout);
        // The US layout yields two '+' entries, 24 with true and 69 with false, so a match needs
        // the whole triple and not just the symbol.
        EXPECT_TRUE(contains(symbols, {"+", 24, true}));
        EXPECT_TRUE(contains(symbols, {"-", 27, false}));
        EXPECT_TRUE(contains(symbols, {"+", 69, false}));
        EXPECT_TRUE(contains(symbols, {"-", 78, false}));

        int changes = 0;
        auto observer = layout.observeChanges([&] { ++changes; });
        testing::runAndCapture({"setxkbmap", "de"}, desktop.display());
        testing::pumpUntil(
            connection, [&](const xcb_generic_event_t* event) { layout.handleEvent(event); }, {},
            [&] { return changes > 0; }, 60);
        EXPECT_GE(changes, 1);
        // The vector still holds the US result, so it is read again before the German checks.
        symbols = readLayoutSymbols(layout);
        EXPECT_TRUE(contains(symbols, {"+", 30, false})) << "German '+' beside the Ü";
        // The old entry has to be gone, not merely joined by the new one.
        EXPECT_FALSE(contains(symbols, {"+", 24, true}));
    }
    xcb_disconnect(connection);
}

// The second layout of two, locked as a layout switch locks it: the keys type what it says, as
// on the Wayland desktops (KeyboardLayoutsTest), and the switch is told.
TEST(X11KeyboardLayoutTest, TheLockedSecondLayoutIsTheOneKeysType) {
    testing::VirtualDesktop desktop;
    if (!desktop.isRunning()) {
        GTEST_SKIP() << "no virtual desktop";
    }
    testing::runAndCapture({"setxkbmap", "-layout", "de,us"}, desktop.display());
    xcb_connection_t* connection = desktop.connect();
    {
        X11KeyboardLayout layout(connection);
        const int rightOfP = static_cast<int>(*carbonKeyForEvdevCode(27));
        EXPECT_EQ(layout.translate(rightOfP, false), "+");
        int changes = 0;
        auto observer = layout.observeChanges([&] { ++changes; });
        xcb_xkb_latch_lock_state(connection, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, XCB_XKB_GROUP_2, 0,
                                 0, 0);
        xcb_flush(connection);
        testing::pumpUntil(
            connection, [&](const xcb_generic_event_t* event) { layout.handleEvent(event); }, {},
            [&] { return changes > 0; }, 60);
        EXPECT_GE(changes, 1);
        EXPECT_EQ(layout.translate(rightOfP, false), "]");
        EXPECT_EQ(layout.translate(rightOfP, true), "}");
    }
    testing::runAndCapture({"setxkbmap", "us"}, desktop.display());
    xcb_disconnect(connection);
}

} // namespace
} // namespace lumenveil
