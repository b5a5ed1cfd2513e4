#include "prefs/Preferences.h"

#include "platform/fake/FakeMainLoop.h"
#include "platform/fake/FakeSystemVersion.h"
#include "prefs/AppDefaults.h"
#include "prefs/SettingsStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumenveil {
namespace {

using ::testing::ElementsAre;

class PreferencesTest : public ::testing::Test {
protected:
    // Registers defaults for major version 15, where the corner radius is 10. A test that changes
    // the system afterwards must register again, or the store keeps giving the old default.
    PreferencesTest() { registerAppDefaults(store, system); }
    // Decodes the store afresh on each call, so a value taken earlier doesn't follow later
    // changes.
    Preferences read() const { return readPreferences(store, system); }

    FakeMainLoop loop;
    SettingsStore store{loop};
    FakeSystemVersion system{15};
};

TEST_F(PreferencesTest, FreshStoreGivesTheDocumentedDefaults) {
    const Preferences p = read();
    EXPECT_EQ(p, Preferences{}) << "the struct's initialisers are the defaults";
    EXPECT_FALSE(p.focusModeEnabled || p.dimmingEnabled || p.desktopCoverEnabled ||
                 p.blurBackgroundEnabled || p.activeWindowBorderEnabled);
    EXPECT_EQ(p.isolateCount, 1);
    EXPECT_EQ(p.isolateMode, IsolateMode::topN);
    EXPECT_TRUE(p.allDisplays);
    EXPECT_DOUBLE_EQ(p.dimIntensityLight, 0.45);
    EXPECT_DOUBLE_EQ(p.dimIntensityDark, 0.45);
    EXPECT_EQ(p.dimColorLight, "000000FF");
    EXPECT_EQ(p.dimColorDark, "000000FF");
    EXPECT_DOUBLE_EQ(p.fadeDuration, 0.25);
    EXPECT_DOUBLE_EQ(p.holeCornerRadius, 10.0);
    EXPECT_EQ(p.coverStyle, CoverStyle::solid);
    EXPECT_EQ(p.coverColor, "1C1C1EFF");
    EXPECT_DOUBLE_EQ(p.coverOpacity, 1.0);
    EXPECT_FALSE(p.coverAboveIcons);
    EXPECT_FALSE(p.coverImageBookmark);
    EXPECT_DOUBLE_EQ(p.activeWindowBorderWidth, 3.0);
    EXPECT_DOUBLE_EQ(p.activeWindowBorderCornerRadius, 0.0);
    EXPECT_EQ(p.dragRefreshMode, DragRefreshMode::high);
    EXPECT_EQ(p.backgroundMode, BackgroundMode::color);
    EXPECT_FALSE(p.keepFullScreenSharp || p.keepAlwaysOnTopSharp);
    EXPECT_FALSE(p.briefDimEnabled);
    EXPECT_DOUBLE_EQ(p.briefDimDelay, 2.0);
}

TEST_F(PreferencesTest, CornerRadiusDefaultFollowsTheSystemVersion) {
    system.setMajorVersion(26);
    // Nothing is registered in this store, so the 16 must come from the fallback in
    // readPreferences itself. If the two rules drifted apart, the radius would depend on whether
    // registration had run.
    SettingsStore unregistered(loop);
    EXPECT_DOUBLE_EQ(readPreferences(unregistered, system).holeCornerRadius, 16.0)
        << "the fallback follows the same rule";
    // Replaces the 10 registered by the fixture for version 15. The store then gives 16 for the
    // key although nobody has set it.
    registerAppDefaults(store, system);
    EXPECT_DOUBLE_EQ(read().holeCornerRadius, 16.0);
    EXPECT_EQ(store.object("holeCornerRadius"), SettingValue(16.0));
}

TEST_F(PreferencesTest, SquareWindowsMakeTheDefaultRadiusZeroAndAStoredOneIsKept) {
    // A radius reported by the system overrides the one derived from its version, and 0.0 is a
    // real answer, not a missing one: the default becomes 0 and not version 15's 10.
    system.cornerRadius = 0.0;
    registerAppDefaults(store, system);
    EXPECT_DOUBLE_EQ(read().holeCornerRadius, 0.0);
    // Above a default of zero, a stored value still wins, and 12 is within the limits, so it comes
    // back unchanged.
    store.setDouble("holeCornerRadius", 12.0);
    EXPECT_DOUBLE_EQ(read().holeCornerRadius, 12.0);
}

TEST_F(PreferencesTest, DarkVariantsReadTheLightKeys) {
    // Values stored under the dark keys are ignored: 0.9 and red are never seen, and both dark
    // fields repeat the light 0.3 and green.
    store.setDouble("dimIntensityDark", 0.9);
    store.setDouble("dimIntensityLight", 0.3);
    store.setString("dimColorDark", "FF0000FF");
    store.setString("dimColorLight", "00FF00FF");
    const auto p = read();
    EXPECT_DOUBLE_EQ(p.dimIntensityLight, 0.3);
    EXPECT_DOUBLE_EQ(p.dimIntensityDark, 0.3);
    EXPECT_EQ(p.dimColorDark, "00FF00FF");
}

// A stored value and the field it ends up as, through fallbacks and clamps.
struct StoredCase {
    // Becomes the end of the test's name, so it must be unique within the suite and hold just
    // letters, digits and underscores.
    const char* name;
    const char* key;
    SettingValue stored;
    // Decides whether the decoded result is right. It gets the whole Preferences, so a case can
    // check two fields that come from one key, as the strength cases do.
    std::function<bool(const Preferences&)> holds;
    // Lets GoogleTest print a failing case by its name instead of as raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const StoredCase& c) {
        return out << c.name;
    }
};

// Each case gets a fixture of its own, with a new store, so a value stored by one case can't
// affect another.
class StoredValues : public PreferencesTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredValues, DecodeWithFallbacksAndClamps) {
    // Stores without any check on the value; decoding is what has to cope with wrong types and
    // ranges.
    store.set(GetParam().key, GetParam().stored);
    EXPECT_TRUE(GetParam().holds(read()));
}

using P = const Preferences&;
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredValues,
    ::testing::Values(
        StoredCase{"IsolateCountZero", "isolateCount", std::int64_t{0},
                   [](P p) { return p.isolateCount == 1; }},
        StoredCase{"IsolateCountNine", "isolateCount", std::int64_t{9},
                   [](P p) { return p.isolateCount == 5; }},
        StoredCase{"IsolateCountText", "isolateCount", std::string("3"),
                   [](P p) { return p.isolateCount == 1; }},
        StoredCase{"IsolateCountIntegralDouble", "isolateCount", 3.0,
                   [](P p) { return p.isolateCount == 3; }},
        StoredCase{"IsolateCountFraction", "isolateCount", 3.5,
                   [](P p) { return p.isolateCount == 1; }},
        StoredCase{"StrengthAboveOne", "dimIntensityLight", 1.7,
                   [](P p) { return p.dimIntensityLight == 1.0 && p.dimIntensityDark == 1.0; }},
        StoredCase{"StrengthNegative", "dimIntensityLight", -0.2,
                   [](P p) { return p.dimIntensityLight == 0.0 && p.dimIntensityDark == 0.0; }},
        StoredCase{"StrengthInteger", "dimIntensityLight", std::int64_t{1},
                   [](P p) { return p.dimIntensityLight == 1.0; }},
        StoredCase{"StrengthText", "dimIntensityLight", std::string("0.8"),
                   [](P p) { return p.dimIntensityLight == 0.45; }},
        StoredCase{"StrengthBoolean", "dimIntensityLight", true,
                   [](P p) { return p.dimIntensityLight == 0.45; }},
        StoredCase{"CornerRadiusHigh", "holeCornerRadius", 55.0,
                   [](P p) { return p.holeCornerRadius == 40.0; }},
        StoredCase{"CornerRadiusNegative", "holeCornerRadius", -3.0,
                   [](P p) { return p.holeCornerRadius == 0.0; }},
        StoredCase{"CornerRadiusText", "holeCornerRadius", std::string("x"),
                   [](P p) { return p.holeCornerRadius == 10.0; }},
        StoredCase{"BorderWidthThin", "activeWindowBorderWidth", 0.5,
                   [](P p) { return p.activeWindowBorderWidth == 1.0; }},
        StoredCase{"BorderWidthWide", "activeWindowBorderWidth", 30.0,
                   [](P p) { return p.activeWindowBorderWidth == 12.0; }},
        StoredCase{"BorderRadiusHigh", "activeWindowBorderCornerRadius", 41.0,
                   [](P p) { return p.activeWindowBorderCornerRadius == 40.0; }},
        StoredCase{"FadeNotClamped", "fadeDuration", 9.0,
                   [](P p) { return p.fadeDuration == 9.0; }},
        StoredCase{"FadeWrongType", "fadeDuration", std::string("slow"),
                   [](P p) { return p.fadeDuration == 0.25; }},
        StoredCase{"CoverOpacityNotClamped", "coverOpacity", 1.5,
                   [](P p) { return p.coverOpacity == 1.5; }},
        StoredCase{"AllDisplaysNumber", "allDisplays", std::int64_t{0},
                   [](P p) { return p.allDisplays; }},
        StoredCase{"AllDisplaysFalse", "allDisplays", false, [](P p) { return !p.allDisplays; }},
        StoredCase{"FocusModeNumber", "focusModeEnabled", std::int64_t{1},
                   [](P p) { return p.focusModeEnabled; }},
        StoredCase{"FocusModeText", "focusModeEnabled", std::string("yes"),
                   [](P p) { return !p.focusModeEnabled; }},
        StoredCase{"KeepFullScreenSharp", "keepFullScreenSharp", true,
                   [](P p) { return p.keepFullScreenSharp && !p.keepAlwaysOnTopSharp; }},
        StoredCase{"KeepAlwaysOnTopSharp", "keepAlwaysOnTopSharp", true,
                   [](P p) { return p.keepAlwaysOnTopSharp && !p.keepFullScreenSharp; }},
        StoredCase{"DragRefreshWrongCase", "dragRefreshMode", std::string("Maximum"),
                   [](P p) { return p.dragRefreshMode == DragRefreshMode::high; }},
        StoredCase{"DragRefreshMaximum", "dragRefreshMode", std::string("maximum"),
                   [](P p) { return p.dragRefreshMode == DragRefreshMode::maximum; }},
        StoredCase{"DragRefreshUnknown", "dragRefreshMode", std::string("ludicrous"),
                   [](P p) { return p.dragRefreshMode == DragRefreshMode::high; }},
        StoredCase{"CoverStyleUnknown", "coverStyle", std::string("tiles"),
                   [](P p) { return p.coverStyle == CoverStyle::solid; }},
        StoredCase{"CoverStyleImage", "coverStyle", std::string("image"),
                   [](P p) { return p.coverStyle == CoverStyle::image; }},
        StoredCase{"IsolateModeActiveApp", "isolateMode", std::string("activeApp"),
                   [](P p) { return p.isolateMode == IsolateMode::activeApp; }},
        StoredCase{"BackgroundModeWrongType", "backgroundMode", std::int64_t{2},
                   [](P p) { return p.backgroundMode == BackgroundMode::color; }},
        StoredCase{"CoverColorWrongType", "coverColor", 1.0,
                   [](P p) { return p.coverColor == "1C1C1EFF"; }},
        StoredCase{"CoverColorNotValidated", "coverColor", std::string("nonsense"),
                   [](P p) { return p.coverColor == "nonsense"; }},
        StoredCase{"BookmarkWrongType", "coverImageBookmark", std::string("path"),
                   [](P p) { return !p.coverImageBookmark; }},
        StoredCase{"BriefDimDelayShort", "briefDimDelay", 0.2,
                   [](P p) { return p.briefDimDelay == 0.5; }},
        StoredCase{"BriefDimDelayLong", "briefDimDelay", 30.0,
                   [](P p) { return p.briefDimDelay == 10.0; }},
        StoredCase{"BriefDimDelayInteger", "briefDimDelay", std::int64_t{3},
                   [](P p) { return p.briefDimDelay == 3.0; }},
        StoredCase{"BriefDimDelayText", "briefDimDelay", std::string("soon"),
                   [](P p) { return p.briefDimDelay == 2.0; }},
        StoredCase{"BriefDimNumber", "briefDimEnabled", std::int64_t{1},
                   [](P p) { return p.briefDimEnabled; }},
        StoredCase{"BookmarkBytes", "coverImageBookmark", Bytes{1, 2, 3},
                   [](P p) { return p.coverImageBookmark == Bytes{1, 2, 3}; }}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(PreferencesTest, ExcludedApplicationsAreTrimmedAndEmptyPiecesDropped) {
    // Splitting at the commas gives six pieces. Spaces and the line break are trimmed first and
    // empty pieces dropped afterwards, so the piece holding just a line break disappears too, and
    // two remain in their order.
    store.setString("excludedBundleIDs", " org.gnome.Terminal,,firefox ,\n,,");
    EXPECT_THAT(read().excludedBundleIDs, ElementsAre("org.gnome.Terminal", "firefox"));
    store.setString("excludedBundleIDs", "a,a");
    EXPECT_THAT(read().excludedBundleIDs, ElementsAre("a", "a")) << "duplicates are kept";
}

TEST_F(PreferencesTest, EqualityComparesEveryFieldByValue) {
    const auto a = read();
    // The bookmark was absent in the first reading and is now present with no bytes. Comparing the
    // bytes alone would call the two equal.
    store.setData("coverImageBookmark", Bytes{});
    EXPECT_NE(read(), a) << "an empty bookmark is not an absent one";
    auto b = a;
    // Differs from its copy in one list element, so the list's content must take part in the
    // comparison.
    b.excludedBundleIDs.push_back("x");
    EXPECT_NE(a, b);
    // Two separate readings hold separate copies of the bookmark bytes, yet they must be equal.
    EXPECT_EQ(read(), read());
}

TEST(PreferenceEnumerations, RawStringsRoundTripAndMatchExactly) {
    // Going through the whole list of modes means that a mode added there without a matching
    // string fails here, as its text would decode to the fallback.
    for (auto mode : kBackgroundModes) {
        EXPECT_EQ(decodeBackgroundMode(rawValue(mode)), mode);
    }
    for (auto style : kCoverStyles) {
        EXPECT_EQ(decodeCoverStyle(rawValue(style)), style);
    }
    for (auto mode : kIsolateModes) {
        EXPECT_EQ(decodeIsolateMode(rawValue(mode)), mode);
    }
    for (auto mode : kDragRefreshModes) {
        EXPECT_EQ(decodeDragRefreshMode(rawValue(mode)), mode);
    }
    // A string that matches no mode exactly, and a missing string, both give the default instead
    // of an error.
    EXPECT_EQ(decodeBackgroundMode("Wallpaper"), BackgroundMode::color);
    EXPECT_EQ(decodeIsolateMode(std::nullopt), IsolateMode::topN);
}

} // namespace
} // namespace lumenveil
