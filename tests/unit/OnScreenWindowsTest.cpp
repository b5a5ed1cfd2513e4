/*
 * Checks two ways of telling whether windows changed. Whole records compare and hash with their
 * bounds standardised, and their titles count. The list signature is coarser: it takes in rounded
 * geometry, layer, alpha, process and on-screen state together with list order and the frontmost
 * process, and leaves names out.
 */
#include "tracking/OnScreenWindows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unordered_set>

namespace lumenveil {
namespace {

TEST(WindowRecord, EqualityAndHashStandardiseTheBounds) {
    WindowRecord a;
    a.windowID = 1;
    // A width of -50 from x 100 covers 50 to 100, the same area as x 50 with width 50.
    a.bounds = Rect{100, 100, -50, 20};
    WindowRecord b = a;
    b.bounds = Rect{50, 100, 50, 20};
    EXPECT_EQ(a, b);
    // Records that compare equal must hash alike, or a lookup in an unordered set could miss them.
    EXPECT_EQ(std::hash<WindowRecord>{}(a), std::hash<WindowRecord>{}(b));
    b.windowName = "x";
    EXPECT_NE(a, b);
    std::unordered_set<WindowRecord> set{a};
    EXPECT_TRUE(set.contains(a));
}

struct RoundingCase {
    double value;
    std::int64_t rounded;
};
class SignatureRounding : public ::testing::TestWithParam<RoundingCase> {};

TEST_P(SignatureRounding, HalvesRoundAwayFromZero) {
    EXPECT_EQ(roundedCoordinate(GetParam().value), GetParam().rounded);
}

// NaN becomes 0 and values beyond the 64-bit range stop at its ends, because C++ leaves converting
// such doubles to an integer undefined.
INSTANTIATE_TEST_SUITE_P(Cases, SignatureRounding,
                         ::testing::Values(RoundingCase{10.4, 10}, RoundingCase{10.5, 11},
                                           RoundingCase{-10.5, -11}, RoundingCase{-10.4, -10},
                                           RoundingCase{-0.0, 0}, RoundingCase{0.5, 1},
                                           RoundingCase{std::nan(""), 0},
                                           RoundingCase{1e300, INT64_MAX},
                                           RoundingCase{-1e300, INT64_MIN}));

class Signature : public ::testing::Test {
protected:
    static std::vector<WindowRecord> twoWindows() {
        WindowRecord a;
        a.windowID = 1;
        a.pid = 100;
        a.bounds = {10.2, 20, 300, 200};
        a.windowName = "Document";
        WindowRecord b;
        b.windowID = 2;
        b.pid = 200;
        b.bounds = {50, 60, 400, 300};
        return {a, b};
    }
    static std::int64_t of(const std::vector<WindowRecord>& w,
                           std::optional<std::int32_t> pid = 100) {
        return windowListSignature(w, pid);
    }
};

TEST_F(Signature, SubPointMovesAndTitlesDoNotCount) {
    const auto base = twoWindows();
    auto moved = base;
    // 10.2 and 10.4 both round to 10, so nothing changes; 10.5 rounds to 11 and does.
    moved[0].bounds.x = 10.4;
    EXPECT_EQ(of(moved), of(base));
    moved[0].bounds.x = 10.5;
    EXPECT_NE(of(moved), of(base));

    auto renamed = base;
    renamed[0].windowName = "Document (edited)";
    renamed[0].ownerName = "Editor";
    renamed[0].bundleID = "org.example";
    EXPECT_EQ(of(renamed), of(base));

    auto negativeZero = base;
    // The two zeros compare equal but differ in their bits, so hashing the raw bits would tell
    // them apart.
    negativeZero[1].alpha = -0.0;
    auto positiveZero = base;
    positiveZero[1].alpha = 0.0;
    EXPECT_EQ(of(negativeZero), of(positiveZero));

    auto flippedWidth = base;
    // The x stays at 50, so this rectangle really covers -350 to 50. Record equality would see a
    // difference that the signature does not.
    flippedWidth[1].bounds.width = -400;
    EXPECT_EQ(of(flippedWidth), of(base)) << "sizes count by their absolute value";
}

TEST_F(Signature, FrontmostOrderAndEveryHashedFieldCount) {
    const auto base = twoWindows();
    EXPECT_EQ(of(base), of(base));
    EXPECT_NE(of(base, 100), of(base, 200));
    EXPECT_NE(of(base, 100), of(base, std::nullopt));
    // Having no frontmost process is distinct from process 0, even when the list is empty.
    EXPECT_NE(of({}, std::nullopt), of({}, 0));

    auto reordered = base;
    std::swap(reordered[0], reordered[1]);
    EXPECT_NE(of(reordered), of(base));

    auto changed = base;
    changed[1].layer = 3;
    EXPECT_NE(of(changed), of(base));
    // Starts again from the untouched list before each change, so a difference can come from one
    // field alone.
    changed = base;
    changed[1].alpha = 0.5;
    EXPECT_NE(of(changed), of(base));
    changed = base;
    changed[1].pid = 201;
    EXPECT_NE(of(changed), of(base));
    changed = base;
    changed[1].isOnscreen = false;
    EXPECT_NE(of(changed), of(base));
    EXPECT_NE(of({base[0]}), of(base));
}

} // namespace
} // namespace lumenveil
