// What the X server is given to draw: flat colours, pictures, the border ring and the lift.
#include "platform/paint/PanelPainting.h"

#include <gtest/gtest.h>

namespace lumenveil {
namespace {

using namespace panelpaint;

std::uint32_t alphaOf(std::uint32_t pixel) {
    return pixel >> 24;
}

TEST(PanelPaintingTest, FlatColoursOfEachKindOfContent) {
    PanelContent focus;
    focus.background = Color{0x1c / 255.0, 0x1c / 255.0, 0x1e / 255.0, 1};
    focus.tint = Color{0, 0, 0, 0.35};
    // Black at 35 % over the opaque background: 65 % of it, still opaque.
    EXPECT_EQ(premultipliedPixel(*flatColor(focus)), 0xFF121214u);

    PanelContent blur;
    blur.blurMaterial = true;
    EXPECT_EQ(flatColor(blur), kBlurMaterial);

    PanelContent border;
    border.border = BorderStroke{Rect{0, 0, 10, 10}, 0, Color{1, 0, 0, 1}, 2};
    EXPECT_EQ(premultipliedPixel(*flatColor(border)), 0xFFFF0000u);

    PanelContent picture;
    picture.image = std::make_shared<Image>(Image{1, 1, {0xFF00FF00u}});
    EXPECT_FALSE(flatColor(picture)) << "pictures go to a pixmap";
    // Straight colours are premultiplied, out-of-range components clamped.
    EXPECT_EQ(premultipliedPixel(Color{1, 2, -1, 0.5}), 0x80808000u);
}

TEST(PanelPaintingTest, AspectFillCoversThePanelAndCutsTheOverflow) {
    // A picture whose left half is red and right half blue, twice as wide as high, in a square
    // panel: the middle (where the halves meet) fills it, each side keeps its colour.
    Image picture{4, 2, {}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            picture.pixels.push_back(x < 2 ? 0xFFFF0000u : 0xFF0000FFu);
        }
    }
    PanelContent content;
    content.background = Color{0, 1, 0, 1};
    content.image = std::make_shared<Image>(picture);
    content.imageScaling = ImageScaling::aspectFill;
    const auto filled = imagePicture(content, 40, 40);
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->pixels[20 * 40 + 2], 0xFFFF0000u);
    EXPECT_EQ(filled->pixels[20 * 40 + 37], 0xFF0000FFu);
    for (const auto p : filled->pixels) {
        ASSERT_EQ(p & 0x0000FF00u, 0u) << "no background shows around the picture";
    }

    content.imageScaling = ImageScaling::stretch;
    content.tint = Color{0, 0, 0, 0.5};
    const auto stretched = imagePicture(content, 40, 40);
    EXPECT_NEAR(static_cast<int>(stretched->pixels[20 * 40 + 2] >> 16 & 0xff), 128, 1)
        << "half-black tint over red";
}

TEST(PanelPaintingTest, BorderRingLiesOnItsPathWithItsWidth) {
    // A 100 × 50 point path in a 60 point high panel at scale 2, stroke 4 points wide.
    const BorderStroke stroke{Rect{10, 5, 100, 50}, 0, Color{1, 1, 1, 1}, 4};
    const Region ring = borderRing(stroke, 2, 60);
    // The path's left edge is at x = 20 px; the stroke reaches 4 px to either side.
    const int middle = (60 - 5 - 25) * 2;
    EXPECT_FALSE(ring.contains(15, middle));
    EXPECT_TRUE(ring.contains(16, middle));
    EXPECT_TRUE(ring.contains(23, middle));
    EXPECT_FALSE(ring.contains(24, middle));
    EXPECT_FALSE(ring.contains(100, middle)) << "the inside stays open";
    // The path spans y 10 to 110 px from the top.
    EXPECT_EQ(ring.extents(), (PixelBox{16, 6, 224, 114}));
}

TEST(PanelPaintingTest, LiftShadowFallsBelowTheWindowAndNeverInsideIt) {
    LiftShadow lift;
    lift.inner = Rect{40, 40, 120, 80};
    // On the window's edge, half a point in, as the engine places it.
    lift.outline = Rect{0, 0, 120, 80}.outset(-0.5);
    const int width = 200;
    const int height = 160;
    const Image picture = liftPicture(lift, 1, width, height);
    const Region shape = liftShape(lift, 1, width, height);
    auto at = [&](int x, int y) { return picture.pixels[static_cast<std::size_t>(y * width + x)]; };
    // Window from x 40 to 160 and y 40 to 120 (top-left origin).
    EXPECT_EQ(alphaOf(at(100, 80)), 0u) << "the window's inside is clear";
    EXPECT_FALSE(shape.contains(100, 80));
    EXPECT_TRUE(shape.contains(40, 80)) << "the outline on the edge stays";
    EXPECT_NEAR(alphaOf(at(40, 80)), 0.22 * 255, 2) << "the faint outline";
    // Offset down: more shadow under the window than above it, none far away.
    EXPECT_GT(alphaOf(at(100, 124)), alphaOf(at(100, 36)));
    EXPECT_GT(alphaOf(at(100, 124)), 0u);
    EXPECT_LE(alphaOf(at(100, 124)), static_cast<std::uint32_t>(0.35 * 255 + 1));
    EXPECT_EQ(alphaOf(at(2, 2)), 0u);
}

} // namespace
} // namespace lumenveil
