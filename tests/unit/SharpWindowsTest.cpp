#include "overlay/SharpWindows.h"

#include "platform/WindowServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumenveil {
namespace {

// The process id that counts as the program's own in these tests; the other ids only have to
// differ from it.
constexpr std::int32_t kOwnPID = 99;

// Makes an ordinary window on layer 0 unless told otherwise. Owner, bundle and title are not set,
// so a test that needs them fills them in afterwards.
WindowRecord window(std::uint32_t id, std::int32_t pid, Rect bounds, std::int64_t layer = 0) {
    WindowRecord r;
    r.windowID = id;
    r.pid = pid;
    r.bounds = bounds;
    r.layer = layer;
    return r;
}

// Reduces records to their ids and keeps the order, so a comparison checks both the choice and the
// sequence.
std::vector<std::uint32_t> ids(const std::vector<WindowRecord>& records) {
    std::vector<std::uint32_t> result;
    for (const auto& r : records) {
        result.push_back(r.windowID);
    }
    return result;
}

using List = std::vector<WindowRecord>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SharpWindows, SystemWindowsByBundleOwnerOrTitle) {
    auto r = window(1, 5, {0, 0, 500, 500});
    EXPECT_FALSE(isSystemWindow(r));
    r.ownerName = "Dock";
    EXPECT_TRUE(isSystemWindow(r));
    r.ownerName = "dock";
    EXPECT_FALSE(isSystemWindow(r)) << "exact text";
    r.bundleID = "com.apple.WindowManager";
    EXPECT_TRUE(isSystemWindow(r));
    // Starts from a plain record again; the bundle set above would otherwise already decide the
    // answer.
    r = window(1, 5, {0, 0, 500, 500});
    r.windowName = "Tiling Handle Window";
    EXPECT_TRUE(isSystemWindow(r));
}

TEST(SharpWindows, DesktopIsEmptyWithOnlyFurnitureAndSmallOrStrayWindows) {
    const std::vector<Rect> display{{0, 0, 1920, 1080}};
    EXPECT_TRUE(isDesktopEmpty({}, display));
    // Without any display the answer is false: there is no desktop that could be called empty.
    EXPECT_FALSE(isDesktopEmpty({}, {}));

    auto dock = window(1, 5, {0, 1000, 1920, 80});
    dock.ownerName = "Dock";
    auto menuBar = window(2, 6, {0, 0, 1920, 24}, 24);
    auto manager = window(3, 7, {0, 0, 800, 600});
    manager.ownerName = "WindowManager";
    // Both sides are below 60. The window added further down measures 59 × 60, which shows that
    // one side of 60 is enough to count.
    auto tiny = window(4, 8, {100, 100, 59, 59});
    // 500 × 400, only 40 points of it on the display.
    auto mostlyOff = window(5, 9, {1880, 100, 500, 400});
    // 2000 × 2000 with a 190 × 100 corner on the display: less than a tenth of its area.
    auto hugeAndOff = window(6, 10, {-1810, -1900, 2000, 2000});
    std::vector<WindowRecord> list{dock, menuBar, manager, tiny, mostlyOff, hugeAndOff};
    EXPECT_TRUE(isDesktopEmpty(list, display));

    list.push_back(window(7, 11, {100, 100, 59, 60}));
    EXPECT_FALSE(isDesktopEmpty(list, display)) << "59 × 60 matters";
}

TEST(SharpWindows, HoleCandidatesKeepOwnFloatingWindowsOnly) {
    const std::vector<WindowRecord> list{
        window(1, kOwnPID, {0, 0, 600, 400}, 3),  // own floating settings window
        window(2, 5, {0, 0, 600, 400}, 3),        // someone else's floating window
        window(3, kOwnPID, {0, 0, 600, 400}, 25), // own status-level window
        window(4, 5, {0, 0, 600, 400}),
        window(6, 0, {0, 0, 600, 400}),
        window(7, 5, {0, 0, 59, 59}),
    };
    // Windows 1 and 4 remain. Window 2 floats but belongs to someone else, 3 is ours but on layer
    // 25, 6 has process id 0, and 7 is too small.
    EXPECT_THAT(ids(holeCandidates(list, kOwnPID)), ElementsAre(1u, 4u));
}

TEST(SharpWindows, FrontmostEligibleSkipsOwnAndExcludedWindows) {
    auto own = window(1, kOwnPID, {0, 0, 600, 400});
    auto excluded = window(2, 5, {0, 0, 600, 400});
    excluded.bundleID = "org.example.chat";
    auto editor = window(3, 6, {0, 0, 600, 400});
    const std::vector<WindowRecord> list{own, excluded, editor};
    EXPECT_EQ(frontmostEligibleWindow(list, kOwnPID, {"org.example.chat"})->windowID, 3u);
    // With nothing excluded the chat window wins, being the first in the list that is not our own.
    EXPECT_EQ(frontmostEligibleWindow(list, kOwnPID, {})->windowID, 2u);
    // If only our own window is there, the result is empty and must be checked before use.
    EXPECT_FALSE(frontmostEligibleWindow(List{own}, kOwnPID, {}));
}

struct SelectCase {
    const char* name;
    IsolateMode mode;
    std::int64_t count;
    std::optional<std::int32_t> frontmost;
    std::vector<std::uint32_t> expected;
    // The windows the user pinned.
    WindowIDSet pinned = {};
    friend std::ostream& operator<<(std::ostream& out, const SelectCase& c) {
        return out << c.name;
    }
};

class SelectSharp : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectSharp, PinsOwnAndExcludedWindowsThenChooses) {
    auto excluded = window(3, 7, {0, 0, 600, 400});
    excluded.bundleID = "org.example.chat";
    const std::vector<WindowRecord> candidates{window(1, 5, {0, 0, 600, 400}),
                                               window(2, 6, {0, 0, 600, 400}),
                                               excluded,
                                               window(4, 5, {0, 0, 600, 400}),
                                               window(5, kOwnPID, {0, 0, 600, 400}),
                                               window(6, 6, {0, 0, 600, 400}),
                                               window(7, 5, {0, 0, 600, 400}),
                                               window(8, 8, {0, 0, 600, 400})};
    const auto sharp =
        selectSharpWindows(candidates, GetParam().mode, GetParam().count, GetParam().frontmost,
                           {"org.example.chat"}, kOwnPID, GetParam().pinned);
    EXPECT_EQ(ids(sharp), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectSharp,
    ::testing::Values(
        SelectCase{"TopOne", IsolateMode::topN, 1, 5, {3, 5, 1}},
        SelectCase{"ZeroCountsAsOne", IsolateMode::topN, 0, 5, {3, 5, 1}},
        SelectCase{"NegativeCountsAsOne", IsolateMode::topN, -4, 5, {3, 5, 1}},
        SelectCase{"ThreeSkipPinned", IsolateMode::topN, 3, 5, {3, 5, 1, 2, 4}},
        SelectCase{"NineCountsAsFive", IsolateMode::topN, 9, 5, {3, 5, 1, 2, 4, 6, 7}},
        SelectCase{"ActiveAppTakesEveryWindow", IsolateMode::activeApp, 1, 5, {3, 5, 1, 4, 7}},
        SelectCase{"ActiveAppWithoutFrontmostFallsBack",
                   IsolateMode::activeApp,
                   2,
                   std::nullopt,
                   {3, 5, 1, 2}},
        // Pinned windows join the always-sharp ones and take none of the N places.
        SelectCase{"PinnedBesideTopOne", IsolateMode::topN, 1, 5, {3, 5, 6, 1}, {6}},
        SelectCase{"PinnedFrontmostLeavesItsPlace", IsolateMode::topN, 1, 5, {1, 3, 5, 2}, {1}},
        SelectCase{"PinnedBesideTopThree", IsolateMode::topN, 3, 5, {3, 5, 6, 8, 1, 2, 4}, {6, 8}},
        SelectCase{
            "PinnedBesideTheActiveApp", IsolateMode::activeApp, 1, 5, {3, 5, 8, 1, 4, 7}, {8}},
        SelectCase{
            "APinOfAWindowNotShownChangesNothing", IsolateMode::topN, 1, 5, {3, 5, 1}, {42}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct KeptCase {
    const char* name;
    KeptWindows kept;
    IsolateMode mode;
    std::int64_t count;
    std::vector<std::uint32_t> candidates;
    std::vector<std::uint32_t> sharp;
    friend std::ostream& operator<<(std::ostream& out, const KeptCase& c) { return out << c.name; }
};

class KeptSharp : public ::testing::TestWithParam<KeptCase> {};

// Front to back: the focused editor, a picture-in-picture player kept above, sway's sticky
// floating player, a video full screen on another display, a full-screen window kept above,
// the editor's second window.
TEST_P(KeptSharp, JoinTheAlwaysSharpGroupWithoutTakingAPlace) {
    auto sticky = window(2, 8, {1200, 600, 320, 180});
    sticky.sticky = true;
    auto video = window(4, 6, {1920, 0, 1920, 1080});
    video.fullScreen = true;
    auto fullAbove = window(5, 9, {3840, 0, 1920, 1080}, windowlevel::floating);
    fullAbove.fullScreen = true;
    const List windows{window(3, 5, {0, 0, 1200, 800}),
                       window(1, 7, {900, 500, 320, 180}, windowlevel::floating),
                       sticky,
                       video,
                       fullAbove,
                       window(6, 5, {100, 100, 1200, 800}),
                       window(7, 5, {0, 0, 1920, 40}, windowlevel::dock)};
    const auto& c = GetParam();
    const auto candidates = holeCandidates(windows, kOwnPID, c.kept);
    EXPECT_EQ(ids(candidates), c.candidates);
    EXPECT_EQ(ids(selectSharpWindows(candidates, c.mode, c.count, 5, {}, kOwnPID, {}, c.kept)),
              c.sharp);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptSharp,
    ::testing::Values(
        KeptCase{"NeitherAsBefore", {}, IsolateMode::topN, 1, {3, 2, 4, 6}, {3}},
        KeptCase{"FullScreen", {true, false}, IsolateMode::topN, 1, {3, 2, 4, 5, 6}, {4, 5, 3}},
        KeptCase{
            "AlwaysOnTop", {false, true}, IsolateMode::topN, 1, {3, 1, 2, 4, 5, 6}, {1, 2, 5, 3}},
        KeptCase{"Both", {true, true}, IsolateMode::topN, 1, {3, 1, 2, 4, 5, 6}, {1, 2, 4, 5, 3}},
        KeptCase{"BothWithTwoPlaces",
                 {true, true},
                 IsolateMode::topN,
                 2,
                 {3, 1, 2, 4, 5, 6},
                 {1, 2, 4, 5, 3, 6}},
        KeptCase{"BothBesideTheActiveApp",
                 {true, true},
                 IsolateMode::activeApp,
                 1,
                 {3, 1, 2, 4, 5, 6},
                 {1, 2, 4, 5, 3, 6}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SharpWindows, KeptWindowsFollowTheirSettings) {
    Preferences p;
    EXPECT_FALSE(KeptWindows::of(p).fullScreen || KeptWindows::of(p).alwaysOnTop);
    p.keepFullScreenSharp = true;
    EXPECT_TRUE(KeptWindows::of(p).fullScreen && !KeptWindows::of(p).alwaysOnTop);
    p.keepAlwaysOnTopSharp = true;
    EXPECT_TRUE(KeptWindows::of(p).alwaysOnTop);
    EXPECT_TRUE(isAlwaysOnTop(window(1, 5, {0, 0, 600, 400}, windowlevel::floating)));
    EXPECT_FALSE(isAlwaysOnTop(window(1, 5, {0, 0, 600, 400}, windowlevel::dock)));
}

// The anchor covers 0 to 500 across and 0 to 1000 down. A gap of 10 is close enough and 13 is not;
// 60 % of shared edge is enough and 40 % is not.
TEST(SharpWindows, TiledNeighboursNeedACloseEdgeAndEnoughOverlap) {
    const auto anchor = window(1, 5, {0, 0, 500, 1000});
    const List eligible{
        window(2, 6, {510, 0, 500, 600}),     // 10 apart, 600 of 600 overlap
        window(3, 6, {513, 0, 500, 600}),     // 13 apart
        window(4, 6, {510, 0, 500, 1500}),    // 10 apart, 1000 of 1000: 100 %
        window(5, 6, {510, 600, 500, 1000}),  // 10 apart, 400 of 1000: 40 %
        window(6, 6, {-510, 400, 500, 1000}), // on the left, 600 of 1000: 60 %
        window(7, 6, {0, 1010, 500, 300}),    // stacked below, full width
        window(8, 6, {300, 1010, 500, 300}),  // stacked below, 200 of 500: 40 %
    };
    // Window 5 starts at 600 and shares only 400 of its 1000 with the anchor, so it drops out.
    // Window 6 does so from 400 to 1000, which is 600, and stays.
    EXPECT_THAT(ids(tiledNeighbours(anchor, eligible, kTilingGap, kTilingOverlap)),
                ElementsAre(2u, 4u, 6u, 7u));
}

TEST(SharpWindows, CompanionsOverlapTheAnchorOrLieInFrontOfIt) {
    const auto anchor = window(10, 5, {100, 100, 800, 600});
    const auto sheet = window(11, 5, {300, 100, 400, 200});    // overlaps, behind
    const auto palette = window(12, 5, {1000, 100, 200, 400}); // in front, apart
    const auto behind = window(13, 5, {1000, 600, 300, 300});  // behind, apart
    const auto other = window(14, 6, {300, 300, 200, 200});    // another application
    const std::vector<WindowRecord> windows{palette, anchor, sheet, behind, other};
    // The result keeps the front-to-back order of the list, so the palette comes before the sheet.
    // The fourth window fails because it is neither in front nor overlapping, the last because its
    // process differs although it overlaps.
    EXPECT_THAT(ids(companionWindows(anchor, windows, windows)), ElementsAre(12u, 11u));
}

TEST(SharpWindows, ExpandAddsCompanionsAndNeighboursOnce) {
    const auto anchor = window(10, 5, {0, 0, 500, 800});
    const auto sheet = window(11, 5, {100, 100, 300, 200});
    const auto neighbour = window(12, 6, {505, 0, 500, 800});
    const std::vector<WindowRecord> windows{sheet, anchor, neighbour};
    // The sheet is already in the given list and is also a companion of the anchor, yet appears
    // once. The neighbour, 5 points to the right, is appended after the windows passed in.
    EXPECT_THAT(ids(expandSharpWindows(List{anchor, sheet}, windows, anchor, kOwnPID)),
                ElementsAre(10u, 11u, 12u));
    // Without an anchor there is nothing to measure from, so the list comes back as it was.
    EXPECT_THAT(ids(expandSharpWindows(List{anchor}, windows, std::nullopt, kOwnPID)),
                ElementsAre(10u));
}

// A click raises the window it focuses in front of its level, behind the windows kept above.
TEST(SharpWindows, AWindowTakingTheFocusGoesInFrontOfItsLevel) {
    const List list{window(1, 5, {0, 0, 100, 100}, 3), window(2, 5, {0, 0, 100, 100}),
                    window(3, 6, {0, 0, 100, 100}), window(4, 7, {0, 0, 100, 100})};
    EXPECT_THAT(ids(raisedWindows(list, 4)), ElementsAre(1, 4, 2, 3));
    EXPECT_THAT(ids(raisedWindows(list, 1)), ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(ids(raisedWindows(list, 9)), ElementsAre(1, 2, 3, 4)) << "no such window";
}

TEST(SharpWindows, TargetScreensFollowThePointerWhenNotOnAllDisplays) {
    const ScreenInfo left{{0, 0, 1920, 1080}, {}, 1};
    const ScreenInfo right{{1920, 0, 1280, 1024}, {}, 2};
    const std::vector<ScreenInfo> screens{left, right};
    EXPECT_EQ(targetScreens(screens, true, {0, 0}, left).size(), 2u);
    // x = 2000 lies between 1920 and 3200, so the pointer picks the right display although the
    // left one is passed as the main screen.
    EXPECT_EQ(targetScreens(screens, false, {2000, 500}, left)[0].displayID, 2u);
    EXPECT_EQ(targetScreens(screens, false, {5000, 5000}, right)[0].displayID, 2u)
        << "between displays: the main screen";
    // With neither a display under the pointer nor a main screen, the first in the list is taken.
    EXPECT_EQ(targetScreens(screens, false, {5000, 5000}, std::nullopt)[0].displayID, 1u);
    EXPECT_TRUE(targetScreens({}, false, {0, 0}, std::nullopt).empty());
    EXPECT_EQ(primaryDisplayHeight(screens), 1080);
    // Flips between y-down and y-up coordinates: 1080 - 20 - 50 = 1010 is the edge measured from
    // the other side of the display.
    EXPECT_EQ(toScreenRect({10, 20, 100, 50}, 1080), (Rect{10, 1010, 100, 50}));
}

// The first argument is the window's height and the second the system version. Height makes no
// difference at version 25; at 26 a low window gets 16 and a tall one 26.
TEST(SharpWindows, SystemCornerRadiusByVersionAndHeight) {
    EXPECT_EQ(systemCornerRadius(150, 25), 10);
    EXPECT_EQ(systemCornerRadius(600, 25), 10);
    EXPECT_EQ(systemCornerRadius(150, 26), 16);
    EXPECT_EQ(systemCornerRadius(600, 26), 26);
}

class CutOut : public ::testing::Test {
protected:
    ScreenInfo screen{{0, 0, 1000, 800}, {}, 1, 1.0};
};

// A whole-pixel frame: every one of its pixels must be sharp, the last column and row too.
struct WholeFrame {
    Rect frame;
    double scale;
};
class FocusHoleOfWholePixelFrame : public ::testing::TestWithParam<WholeFrame> {};

// For the last frame the scale is 2, so 100, 100, 200 × 100 points must become the pixels 200 to
// 600 across and 200 to 400 down. The right and bottom values of a box lie one past the last
// pixel.
TEST_P(FocusHoleOfWholePixelFrame, CoversEveryPixelOfTheFrameAndNoOther) {
    const auto [frame, scale] = GetParam();
    const ScreenInfo screen{{0, 0, 1000, 800}, {}, 1, scale};
    const auto holes =
        cutOutPath(List{window(1, 5, frame)}, {1}, screen, 800, CutOutStyle::focus(0));
    // The window list is y-down from the top of an 800-point display, as panel pixels are.
    const PixelBox expected{static_cast<int>(frame.x * scale), static_cast<int>(frame.y * scale),
                            static_cast<int>((frame.x + frame.width) * scale),
                            static_cast<int>((frame.y + frame.height) * scale)};
    // One box with the right extents means a full rectangle, so together these two checks rule out
    // gaps inside it as well as stray pixels.
    EXPECT_EQ(holes.boxCount(), 1u);
    EXPECT_EQ(holes.extents(), expected);
    // The blur cut-out rounds its corners, but reaches every edge pixel too.
    EXPECT_EQ(
        cutOutPath(List{window(1, 5, frame)}, {1}, screen, 800, CutOutStyle::blur(26)).extents(),
        expected);
}

// The frames include one that fills the display, one just 2 points high and one with odd sizes,
// where rounding would show first.
INSTANTIATE_TEST_SUITE_P(Frames, FocusHoleOfWholePixelFrame,
                         ::testing::Values(WholeFrame{{100, 100, 200, 100}, 1.0},
                                           WholeFrame{{0, 0, 1000, 800}, 1.0},
                                           WholeFrame{{1, 1, 60, 2}, 1.0},
                                           WholeFrame{{37, 250, 61, 333}, 1.0},
                                           WholeFrame{{100, 100, 200, 100}, 2.0}));

// A pixel belongs to a shape when its centre lies inside or on the edge. From 10.5 to 19.5 that
// takes in pixels 10 to 19, so the box ends at 20. From 20.7 to 24.8 the first centre is 21.5, so
// the box starts at 21.
TEST(RegionTest, CentresOnAnEdgeCountOnEverySideAlike) {
    // Half-pixel edges: the pixels whose centres lie on them belong to the shape on both sides.
    EXPECT_EQ(Region::fromRect({10.5, 20.5, 9, 4}).extents(), (PixelBox{10, 20, 20, 25}));
    EXPECT_EQ(Region::roundedRect({10.5, 20.5, 99, 99}, 20).extents(),
              (PixelBox{10, 20, 110, 120}));
    // Edges between centres need a centre inside.
    EXPECT_EQ(Region::fromRect({10.2, 20.7, 9.6, 4.1}).extents(), (PixelBox{10, 21, 20, 25}));
    // A centre does lie at 10.5, so the rule about edges alone would give one column here; an
    // empty width has to be caught first.
    EXPECT_TRUE(Region::fromRect({10.5, 20.5, 0, 5}).isEmpty()) << "no width, no pixels";
}

// The window is 100 points high, so a radius of 400 must be brought down to the same shape as
// 49.5.
TEST_F(CutOut, RadiusIsCappedAtHalfTheShorterSide) {
    const auto capped = cutOutPath(List{window(1, 5, {100, 100, 200, 100})}, {1}, screen, 800,
                                   CutOutStyle::blur(26));
    EXPECT_EQ(cutOutPath(List{window(1, 5, {100, 100, 200, 100})}, {1}, screen, 800,
                         CutOutStyle::focus(400)),
              cutOutPath(List{window(1, 5, {100, 100, 200, 100})}, {1}, screen, 800,
                         CutOutStyle::focus(49.5)));
    // The argument of the blur style is a system version, not a radius: 26 leads to a radius of 16
    // for a window this low.
    EXPECT_EQ(capped, Region::roundedRect({100, 100, 200, 100}, 16)) << "a 100-point window";
    EXPECT_FALSE(capped.contains(100, 100)) << "corner pixel cut";
}

TEST_F(CutOut, WindowInFrontCoversTheSharpWindowsHole) {
    const auto sharp = window(2, 5, {100, 100, 400, 300});
    const auto front = window(1, 6, {300, 100, 400, 300});
    // The list puts the other window first, so it covers the sharp one where they overlap, from
    // 300 to 500 across. Only id 2 is sharp; the front window just takes pixels away.
    const auto holes = cutOutPath(List{front, sharp}, {2}, screen, 800, CutOutStyle::blur(25));
    EXPECT_TRUE(holes.contains(150, 200));
    EXPECT_FALSE(holes.contains(350, 200)) << "covered by the window in front";
    // The covering window's own corner is rounded, so the sharp window shows through there.
    EXPECT_TRUE(holes.contains(300, 100));

    const auto behind = cutOutPath(List{sharp, front}, {2}, screen, 800, CutOutStyle::blur(25));
    EXPECT_TRUE(behind.contains(350, 200)) << "windows behind do not matter";
}

TEST_F(CutOut, AnAlwaysOnTopWindowOverTheSharpWindowIsCoveredNotHoled) {
    const auto onTop = window(3, 7, {300, 100, 200, 200}, windowlevel::floating);
    const auto sharp = window(2, 5, {100, 100, 400, 300});
    const List windows{onTop, sharp};
    // The covering filter keeps the floating window that the hole filter drops. Building the
    // cut-out from the hole candidates alone would lose it and leave the sharp window's hole
    // uncovered there.
    const auto covering = coveringCandidates(windows, 4242);
    ASSERT_EQ(covering.size(), 2u);
    EXPECT_TRUE(holeCandidates(windows, 4242).size() == 1u) << "it never becomes sharp";
    const auto holes = cutOutPath(covering, {2}, screen, 800, CutOutStyle::focus(0));
    EXPECT_TRUE(holes.contains(150, 200));
    EXPECT_FALSE(holes.contains(400, 200)) << "tinted where it lies over the sharp window";
}

TEST_F(CutOut, AKeptAlwaysOnTopWindowOverTheSharpWindowStaysSharp) {
    const auto onTop = window(3, 7, {300, 100, 200, 200}, windowlevel::floating);
    const auto sharp = window(2, 5, {100, 100, 400, 300});
    const List windows{onTop, sharp};
    const KeptWindows kept{false, true};
    const auto chosen = selectSharpWindows(holeCandidates(windows, 4242, kept), IsolateMode::topN,
                                           1, 5, {}, 4242, {}, kept);
    WindowIDSet sharpIDs;
    for (const auto& r : chosen) {
        sharpIDs.insert(r.windowID);
    }
    EXPECT_EQ(sharpIDs, (WindowIDSet{2, 3}));
    const auto holes =
        cutOutPath(coveringCandidates(windows, 4242), sharpIDs, screen, 800, CutOutStyle::focus(0));
    EXPECT_TRUE(holes.contains(400, 200)) << "over the sharp window";
    EXPECT_TRUE(holes.contains(150, 200));
}

TEST_F(CutOut, SquareWindowsAndWindowsFillingTheDisplayGetSquareHoles) {
    // Maximised beside a 40-point panel, and full screen: the stored radius gives way.
    const ScreenInfo withPanel{{0, 0, 1000, 800}, {0, 0, 1000, 760}, 1, 1.0};
    for (const Rect frame : {Rect{0, 40, 1000, 760}, Rect{0, 0, 1000, 800}}) {
        const auto holes =
            cutOutPath(List{window(1, 5, frame)}, {1}, withPanel, 800, CutOutStyle::focus(20));
        EXPECT_EQ(holes.boxCount(), 1u) << frame.y;
        // Checks the top left pixel, the first to go if the radius of 20 were applied.
        EXPECT_TRUE(holes.contains(0, static_cast<int>(frame.y))) << "the corner stays sharp";
    }
    EXPECT_FALSE(cutOutPath(List{window(1, 5, {100, 100, 400, 300})}, {1}, withPanel, 800,
                            CutOutStyle::focus(20))
                     .contains(100, 100))
        << "an ordinary window keeps the stored radius";
    // A platform whose windows are rectangles: the blur cut-out is square too.
    EXPECT_EQ(cutOutPath(List{window(1, 5, {100, 100, 400, 300})}, {1}, screen, 800,
                         CutOutStyle::blur(26, 0.0))
                  .boxCount(),
              1u);
    // The third argument scales or replaces the system radius; at 0.0 even a tall window at
    // version 26 gets square corners.
    EXPECT_EQ(systemCornerRadius(600, 26, 0.0), 0);
}

TEST_F(CutOut, HolesAreClippedPerDisplayAndInDevicePixels) {
    // Lies to the right of the fixture's screen and has two pixels per point.
    const ScreenInfo retina{{1000, 0, 1000, 800}, {}, 2, 2.0};
    const auto spanning = window(1, 5, {900, 100, 200, 100});
    const auto left = cutOutPath(List{spanning}, {1}, screen, 800, CutOutStyle::blur(25));
    const auto right = cutOutPath(List{spanning}, {1}, retina, 800, CutOutStyle::blur(25));
    EXPECT_EQ(left.extents(), (PixelBox{900, 100, 1000, 200}));
    // The part on this display runs from 1000 to 1100 points. Taken from the display's own left
    // edge and doubled, it becomes 0 to 200, and 100 to 200 points down become 200 to 400.
    EXPECT_EQ(right.extents(), (PixelBox{0, 200, 200, 400}));
    EXPECT_TRUE(
        cutOutPath(List{window(1, 5, {3000, 0, 100, 100})}, {1}, screen, 800, CutOutStyle::blur(25))
            .isEmpty());
}

TEST(RegionTest, RoundedCornerStaysWithinAPixelOfTheArc) {
    const double r = 40;
    const auto region = Region::roundedRect({0, 0, 200, 200}, r);
    for (int y = 0; y < static_cast<int>(r); ++y) {
        for (int x = 0; x < static_cast<int>(r); ++x) {
            // Measures from the pixel's centre to the centre of the corner's circle, which lies at
            // (40, 40).
            const double dx = r - (x + 0.5);
            const double dy = r - (y + 0.5);
            // Positive outside the arc, negative inside. Pixel (0, 0) gives about 55.9 - 40 = 15.9
            // and must be cut, while (39, 39) gives about -39.3 and must be kept. Pixels within 1
            // of the arc are left unchecked, so the exact rounding there may vary.
            const double distance = std::sqrt(dx * dx + dy * dy) - r;
            if (distance > 1.0) {
                EXPECT_FALSE(region.contains(x, y)) << x << "," << y;
            }
            if (distance < -1.0) {
                EXPECT_TRUE(region.contains(x, y)) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(Region::roundedRect({0, 0, 200, 200}, 0).boxCount(), 1u);
    // The shape is 0.2 wide and the first pixel centre is at 0.5, so it covers no pixel.
    EXPECT_TRUE(Region::roundedRect({0, 0, 0.2, 100}, 5).isEmpty());
}

TEST(RegionTest, ValueSemanticsAndBooleanOperations) {
    const auto a = Region::fromRect({0, 0, 10, 10});
    const auto b = Region::fromRect({5, 0, 10, 10});
    // The copy must be independent. If the union below also widened `a` to 15, the intersection
    // with `b` would have an area of 100 instead of 50.
    Region c = a;
    c |= b;
    // The squares share the columns 5 to 10, which are counted once: 15 × 10 = 150.
    EXPECT_EQ(c.area(), 150);
    EXPECT_EQ((a - b).area(), 50);
    EXPECT_EQ((a & b).area(), 50);
    Region moved = std::move(c);
    EXPECT_EQ(moved.extents(), (PixelBox{0, 0, 15, 10}));
}

} // namespace
} // namespace lumenveil
