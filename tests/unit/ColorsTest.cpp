/*
 * Runs texts and colours through parseHexColor and formatHexColor and compares the results with
 * fixed tables. One suite goes from text to channel values, one from channel values to text, and a
 * last test joins both directions. Each table row runs as a test of its own, so one wrong row does
 * not hide the others.
 */
#include "base/Colors.h"

#include <gtest/gtest.h>
#include <ostream>

namespace lumenveil {
namespace {

// Four different values, so a result that is the fallback cannot be mistaken for a parsed colour
// in the table.
constexpr Color kFallback{0.1, 0.2, 0.3, 0.4};

struct ParseCase {
    const char* text;
    Color expected;
    // GoogleTest prints the parameter through this; the quotes keep an empty or blank text
    // visible.
    friend std::ostream& operator<<(std::ostream& out, const ParseCase& c) {
        return out << '"' << c.text << '"';
    }
};

class ParseHexColor : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseHexColor, ReadsTheDigitsOrFallsBack) {
    const Color c = parseHexColor(GetParam().text, kFallback);
    EXPECT_DOUBLE_EQ(c.red, GetParam().expected.red);
    EXPECT_DOUBLE_EQ(c.green, GetParam().expected.green);
    EXPECT_DOUBLE_EQ(c.blue, GetParam().expected.blue);
    EXPECT_DOUBLE_EQ(c.alpha, GetParam().expected.alpha);
}

// A short text is read as a number, not widened digit by digit: "FFF" is 0x000FFF, so red is 0,
// green is 0F and blue is FF, with full alpha.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseHexColor,
    ::testing::Values(ParseCase{"#ff8000", {1.0, 128 / 255.0, 0.0, 1.0}},
                      ParseCase{"FF800080", {1.0, 128 / 255.0, 0.0, 128 / 255.0}},
                      ParseCase{" \n1c1c1eff\t", {28 / 255.0, 28 / 255.0, 30 / 255.0, 1.0}},
                      ParseCase{"FFF", {0.0, 15 / 255.0, 1.0, 1.0}}, ParseCase{"", kFallback},
                      ParseCase{"   ", kFallback}, ParseCase{"XYZ", {0, 0, 0, 1}},
                      ParseCase{"ZZZZZZZZ", {0, 0, 0, 0}},
                      // Digits stop at the first non-hexadecimal character; length still counts.
                      ParseCase{"FF00ZZZZ", {0, 0, 1.0, 0}},
                      ParseCase{"FFFFFFFFFFFFFFFFFFFF", {1, 1, 1, 1}}));

struct FormatCase {
    Color color;
    const char* expected;
    friend std::ostream& operator<<(std::ostream& out, const FormatCase& c) {
        return out << c.expected;
    }
};

class FormatHexColor : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatHexColor, WritesEightUpperCaseDigits) {
    EXPECT_EQ(formatHexColor(GetParam().color), GetParam().expected);
}

// 0.5 * 255 is 127.5 and rounds up to 128, hexadecimal 80. Channels outside 0 to 1 are clamped, so
// 1.5 gives FF and -0.2 gives 00.
INSTANTIATE_TEST_SUITE_P(Cases, FormatHexColor,
                         ::testing::Values(FormatCase{{1.0, 0.5, 0.0, 1.0}, "FF8000FF"},
                                           FormatCase{{28 / 255.0, 28 / 255.0, 30 / 255.0, 1.0},
                                                      "1C1C1EFF"},
                                           FormatCase{{0, 0, 0, 0}, "00000000"},
                                           FormatCase{{1.5, -0.2, 0.0, 1.0}, "FF0000FF"}));

// The texts are compared, not the doubles, because a channel keeps only eight bits. The original
// formats as 336699CC, which the fallback would not.
TEST(HexColor, FormattedColourParsesBack) {
    const Color original{0.2, 0.4, 0.6, 0.8};
    const Color parsed = parseHexColor(formatHexColor(original), kFallback);
    EXPECT_EQ(formatHexColor(parsed), formatHexColor(original));
}

} // namespace
} // namespace lumenveil
