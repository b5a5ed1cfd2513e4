// The one conversion between the root window and the core's two coordinate systems.
#include "platform/DesktopCoordinates.h"

#include <gtest/gtest.h>

namespace lumenveil {
namespace {

// A primary monitor of 1920 × 1080 to the right of a 1280 × 1024 one, 56 pixels lower.
TEST(DesktopCoordinatesTest, TheWindowListStartsAtThePrimaryAndTheScreensFlipAroundIt) {
    const DesktopCoordinates c{Rect{1280, 56, 1920, 1080}};
    const Rect window{1380, 156, 400, 300};
    EXPECT_EQ(c.toWindowList(window), (Rect{100, 100, 400, 300}));
    EXPECT_EQ(c.toScreens(window), (Rect{100, 680, 400, 300})) << "y up from the bottom edge";
    EXPECT_EQ(c.fromScreens(c.toScreens(window)), window) << "and back";
    EXPECT_EQ(c.toScreens(Rect{0, 0, 1280, 1024}), (Rect{-1280, 112, 1280, 1024}))
        << "the other monitor";
    EXPECT_EQ(c.toScreens(Point{1280, 56}), (Point{0, 1080})) << "the primary's top-left";
    EXPECT_EQ(DesktopCoordinates{}.toWindowList(window), window) << "no monitor: root as it is";
}

} // namespace
} // namespace lumenveil
