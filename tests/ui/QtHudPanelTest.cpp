// The strength display's line of text.
#include "platform/x11/QtHudPanel.h"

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

} // namespace
} // namespace lumenveil
