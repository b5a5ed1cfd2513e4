// The keyboard layout from a real X server's keymap, and a layout switch.
#include "platform/x11/X11KeyboardLayout.h"

#include "VirtualDesktop.h"
#include "controls/LayoutAliases.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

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

} // namespace
} // namespace lumenveil
