// The strength display: its line of text and its picture.
#include "platform/qt/HudPicture.h"

#include <QGuiApplication>
#include <algorithm>
#include <gtest/gtest.h>

namespace lumenveil {
namespace {

// A proportional font: "1" is narrow, the other digits wide.
double advance(char16_t c) {
    return c == u'1' ? 4.0 : (c >= u'0' && c <= u'9' ? 9.0 : 6.0);
}

TEST(EqualDigitOffsets, EveryDigitTakesTheWidestDigitsWidth) {
    const auto ones = equalDigitOffsets(u"Dimming 11%", advance);
    const auto eights = equalDigitOffsets(u"Dimming 88%", advance);
    EXPECT_EQ(ones.back(), eights.back()) << "the line does not change width";
    ASSERT_EQ(ones.size(), 12u);
    EXPECT_EQ(ones[9] - ones[8], 9.0) << "a narrow digit in a wide cell";
    EXPECT_EQ(ones[1] - ones[0], 6.0) << "letters keep their own width";
    EXPECT_EQ(equalDigitOffsets(u"", advance), std::vector<double>{0});
}

// Drawn for a doubled output: twice the size, rounded corners see-through, a dark middle.
TEST(HudPicture, IsTheRoundedDarkPanelAtTheOutputsScale) {
    int argc = 1;
    char name[5] = "test";
    char* argv[1] = {name};
    QGuiApplication app(argc, argv);
    const Image picture = hudPicture("Dimming 45%", 2);
    ASSERT_EQ(picture.width, 500);
    ASSERT_EQ(picture.height, 124);
    auto at = [&](int x, int y) { return picture.pixels[static_cast<std::size_t>(y) * 500 + x]; };
    EXPECT_EQ(at(0, 0), 0u) << "the rounded corner";
    EXPECT_EQ(at(499, 123), 0u);
    const std::uint32_t edge = at(250, 4);
    EXPECT_EQ(edge >> 24, 214u) << "the panel's own translucency";
    EXPECT_LT(edge & 0xFFu, 40u) << "and its dark colour";
    // The text is light: some pixel of its line is much brighter than the panel.
    std::uint32_t brightest = 0;
    for (int x = 0; x < 500; ++x) {
        brightest = std::max(brightest, at(x, 124 - 2 * 31) & 0xFFu);
    }
    EXPECT_GT(brightest, 150u);
}

} // namespace
} // namespace lumenveil
