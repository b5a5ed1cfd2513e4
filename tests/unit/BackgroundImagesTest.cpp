/*
 * Checks where a wallpaper is placed on a display and how pictures reach the overlay panels. The
 * layout tests are plain arithmetic. In the others a render asks for a picture, background work
 * reads and draws it, and the result comes back on the main loop and causes another render; until
 * then the panel shows its colour or the previous picture. Wallpapers are cached and polled for
 * changes, while a chosen image is found through a bookmark in the settings. Tests therefore
 * advance the fake loop before they look at a panel.
 */
#include "overlay/BackgroundImages.h"

#include "TestSupport.h"
#include "app/ServiceSets.h"
#include "overlay/OverlayEngine.h"
#include "platform/fake/FakePlatform.h"

#include <gtest/gtest.h>

namespace lumenveil {
namespace {

struct LayoutCase {
    const char* name;
    std::optional<WallpaperOptions> options;
    Rect placement;
    // Lets GoogleTest print the case by name in a failure; without it, it would dump the raw bytes
    // of the struct.
    friend std::ostream& operator<<(std::ostream& out, const LayoutCase& c) {
        return out << c.name;
    }
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

// A 1000 × 500 picture on a 2000 × 1200 display.
TEST_P(Layout, PlacesThePictureAsTheDesktopDoes) {
    const auto layout = wallpaperLayout(2000, 1200, 1000, 500, GetParam().options);
    EXPECT_EQ(layout.placement, GetParam().placement);
}

// Centring gives (2000 - 1000) / 2 = 500 and (1200 - 500) / 2 = 350. The width allows a factor of
// 2 and the height 2.4: fitting takes the smaller one, leaving 100 above and below, and filling
// takes the larger one, so 2400 - 2000 = 400 is cut off, 200 on each side. The first and the
// natural-size case agree because the picture is smaller than the display.
INSTANTIATE_TEST_SUITE_P(
    Cases, Layout,
    ::testing::Values(
        LayoutCase{"NeverEnlarged", WallpaperOptions{0, false, {}}, {500, 350, 1000, 500}},
        LayoutCase{"FitWithoutClipping", WallpaperOptions{3, false, {}}, {0, 100, 2000, 1000}},
        LayoutCase{"FillWithClipping", WallpaperOptions{3, true, {}}, {-200, 0, 2400, 1200}},
        LayoutCase{"Stretched", WallpaperOptions{1, {}, {}}, {0, 0, 2000, 1200}},
        LayoutCase{"NaturalSize", WallpaperOptions{2, {}, {}}, {500, 350, 1000, 500}},
        LayoutCase{"NoOptionsFits", std::nullopt, {0, 100, 2000, 1000}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The fill shows wherever the picture leaves the display uncovered, so it needs a value even when
// the options name none.
TEST(WallpaperLayoutFill, MissingFillColourIsBlack) {
    EXPECT_EQ(wallpaperLayout(10, 10, 5, 5, WallpaperOptions{}).fill, (Color{0, 0, 0, 1}));
    EXPECT_EQ(wallpaperLayout(10, 10, 5, 5, WallpaperOptions{3, false, Color{1, 1, 1, 1}}).fill,
              (Color{1, 1, 1, 1}));
}

class WallpaperTest : public ::testing::Test {
protected:
    WallpaperTest() {
        fake.workspace.frontmostPID = 100;
        fake.windowServer.setWindows({FakeWindowServer::Window{1, 100, {100, 100, 800, 600}}});
        // Not started here, so that each test can first choose its settings, replace the picture
        // or swap the engine.
        engine = OverlayEngine::create(overlayServices(fake.platform(), store, 4242), true);
        testing::writeFile(picture, FakeImageCodec::pictureFile(1000, 500));
        fake.wallpaper.paths[1] = picture.string();
    }
    // Uses at, so a missing focus panel throws and fails the test instead of reading past the end.
    std::shared_ptr<FakePanelState> focusPanel() {
        return fake.panelFactory.live(PanelKind::focus).at(0);
    }

    testing::TemporaryDirectory dir;
    // Initialised from dir, so it has to stay declared after it.
    std::filesystem::path picture = dir / "wall.png";
    FakePlatform fake;
    SettingsStore store{fake.mainLoop};
    std::shared_ptr<OverlayEngine> engine;
};

TEST_F(WallpaperTest, FocusShowsTheCachedWallpaperAndAReplacedFileEmptiesTheCache) {
    store.setBool("focusModeEnabled", true);
    store.setString("backgroundMode", "wallpaper");
    engine->start();
    fake.mainLoop.advance(2.5);
    ASSERT_TRUE(focusPanel()->content.image);
    EXPECT_EQ(focusPanel()->content.imageScaling, ImageScaling::aspectFill);
    // Taken once the picture is on show, so any later growth would mean that a poll had decoded it
    // again.
    const int decodes = fake.imageCodec.decodeCount;
    fake.mainLoop.advance(4.0);
    EXPECT_EQ(fake.imageCodec.decodeCount, decodes) << "cached; polls read no pictures";

    // Another picture under the same path.
    testing::writeFile(picture, FakeImageCodec::pictureFile(400, 300, 0xFF000000) + "   ");
    // The path has not changed, so the cache has to notice the file itself; the wait is long
    // enough for a poll to do so and for the new picture to be drawn.
    fake.mainLoop.advance(2.5);
    EXPECT_GT(fake.imageCodec.decodeCount, decodes);
    EXPECT_EQ(fake.imageCodec.compositions.back().pictureWidth, 400);
}

TEST_F(WallpaperTest, UnreadableWallpaperLeavesThePanelOnItsColour) {
    // Replaces the good picture from the fixture before the engine starts, so no earlier wallpaper
    // can be left on show.
    testing::writeFile(picture, "not a picture");
    store.setBool("focusModeEnabled", true);
    store.setString("backgroundMode", "wallpaper");
    store.setBool("desktopCoverEnabled", true);
    store.setString("coverStyle", "wallpaper");
    engine->start();
    fake.mainLoop.advance(2.5);
    EXPECT_FALSE(focusPanel()->content.image);
    const auto cover = fake.panelFactory.live(PanelKind::desktopCover).at(0);
    EXPECT_FALSE(cover->content.image);
    // The panel cannot count as opaque just because its style normally has a picture.
    EXPECT_FALSE(cover->content.opaque) << "a picture style without a picture";
    EXPECT_EQ(cover->content.background, (Color{28 / 255.0, 28 / 255.0, 30 / 255.0, 1}));
    // A failure is not cached; an entry for it would keep the colour even after the file became
    // readable.
    EXPECT_EQ(engine->images().cachedCount(), 0u) << "tried again on the next render";
}

TEST_F(WallpaperTest, APictureReadAheadIsUsedAsItIsAndItsAnnouncementRendersOnce) {
    // A platform that reads the picture itself (the desktop's own pixels, say) has no file.
    fake.wallpaper.paths.clear();
    auto pixels = std::make_shared<Image>();
    pixels->width = 1920;
    pixels->height = 1080;
    fake.wallpaper.pictures[1] = pixels;
    fake.wallpaper.options[1] = WallpaperOptions{1, std::nullopt, std::nullopt, std::nullopt};
    store.setBool("focusModeEnabled", true);
    store.setString("backgroundMode", "wallpaper");
    engine->start();
    fake.mainLoop.advance(2.5);
    ASSERT_TRUE(focusPanel()->content.image);
    EXPECT_EQ(fake.imageCodec.decodeCount, 0) << "nothing decoded on the main loop";
    // The options ask for stretching, so the picture covers the whole 1920 × 1080 display.
    EXPECT_EQ(fake.imageCodec.compositions.back().placement, (Rect{0, 0, 1920, 1080}));

    const auto renders = engine->renderCount();
    auto tiles = std::make_shared<Image>();
    tiles->width = 100;
    tiles->height = 50;
    fake.wallpaper.pictures[1] = tiles;
    fake.wallpaper.options[1].tiled = true;
    fake.wallpaper.announceChange();
    fake.mainLoop.advance(4.5);
    // The first render follows the announcement and asks for the new picture, the second shows it
    // once it is drawn.
    EXPECT_EQ(engine->renderCount(), renders + 2)
        << "the announcement's and the new picture's; the later polls see nothing new";
    const auto& tiled = fake.imageCodec.compositions.back();
    EXPECT_TRUE(tiled.tiled);
    // From the display's top-left corner, at natural size (y grows upward).
    EXPECT_EQ(tiled.placement, (Rect{0, 1030, 100, 50}));

    // Without a wallpaper effect an announcement only forgets the old pictures.
    store.setString("backgroundMode", "color");
    // Lets the render caused by the new setting finish first; otherwise it would be counted
    // against the announcement.
    fake.mainLoop.runUntilIdle();
    const auto later = engine->renderCount();
    fake.wallpaper.announceChange();
    fake.mainLoop.runUntilIdle();
    EXPECT_EQ(engine->renderCount(), later);
}

TEST_F(WallpaperTest, ChosenImageComesFromTheBookmark) {
    store.setBool("focusModeEnabled", true);
    store.setString("backgroundMode", "image");
    engine->start();
    fake.mainLoop.advance(0.5);
    EXPECT_FALSE(focusPanel()->content.image) << "no bookmark: the colour";

    const auto chosen = dir / "chosen.png";
    testing::writeFile(chosen, FakeImageCodec::pictureFile(64, 64));
    // Storing the bookmark is enough: the running engine notices the changed setting and loads the
    // picture without a restart.
    store.setData("coverImageBookmark", *fake.fileBookmarks.create(chosen.string()));
    fake.mainLoop.advance(0.5);
    ASSERT_TRUE(focusPanel()->content.image);
    // A chosen picture is handed over at its own size, not drawn to the size of the display as a
    // wallpaper is.
    EXPECT_EQ(focusPanel()->content.image->width, 64);
}

// The chosen picture is decoded for the largest display; one that cannot be decoded leaves the
// colour and is said once, with the file's name.
TEST_F(WallpaperTest, TheChosenPictureIsReadForTheLargestDisplayOrItsRefusalIsSaid) {
    std::vector<std::string> lines;
    // Replaces the fixture's engine, which was never started, with one that reports its messages
    // to this test.
    engine = OverlayEngine::create(
        overlayServices(fake.platform(), store, 4242, {},
                        [&](const std::string& line) { lines.push_back(line); }),
        true);
    fake.screens.setScreens({ScreenInfo{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1, 1.0},
                             ScreenInfo{{1920, 0, 1200, 1920}, {1920, 0, 1200, 1920}, 2, 1.0}});
    store.setBool("focusModeEnabled", true);
    store.setString("backgroundMode", "image");
    engine->start();
    const auto chosen = dir / "chosen.png";
    testing::writeFile(chosen, FakeImageCodec::pictureFile(64, 64));
    store.setData("coverImageBookmark", *fake.fileBookmarks.create(chosen.string()));
    fake.mainLoop.advance(0.5);
    ASSERT_FALSE(fake.imageCodec.coverAreas.empty());
    // Width and height are each the largest found on any display: 1920 from the first and 1920
    // from the second. Neither display is that size, but one decoded picture then serves both.
    EXPECT_EQ(fake.imageCodec.coverAreas.back(), (std::pair{1920, 1920}));
    EXPECT_TRUE(lines.empty());

    const auto huge = dir / "huge.png";
    // One pixel over the limit on a single side is enough to be refused, however small the area.
    testing::writeFile(huge, FakeImageCodec::pictureFile(kLargestPictureSide + 1, 10));
    store.setData("coverImageBookmark", *fake.fileBookmarks.create(huge.string()));
    fake.mainLoop.advance(0.5);
    EXPECT_FALSE(focusPanel()->content.image) << "the colour";
    // One message only, although the panel may be rendered several times during the wait.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(huge.string()), std::string::npos) << lines[0];
}

// Pictures are read and drawn in the background: meanwhile the panel keeps what it showed, and
// a picture outdated before it is ready is never shown.
TEST_F(WallpaperTest, WhileAPictureIsDrawnThePanelKeepsThePreviousOne) {
    store.setBool("focusModeEnabled", true);
    store.setString("backgroundMode", "wallpaper");
    // Holds background work in a queue until finishAll, so the test can look at the time between
    // asking for a picture and getting it.
    fake.backgroundWork.holding = true;
    engine->start();
    fake.mainLoop.advance(0.5);
    EXPECT_FALSE(focusPanel()->content.image) << "the colour until the first picture";
    EXPECT_EQ(fake.imageCodec.decodeCount, 0) << "nothing read on the main loop";
    EXPECT_EQ(fake.backgroundWork.waiting(), 1u) << "asked once, however many renders";
    fake.backgroundWork.finishAll();
    // Finished work reaches the panel through the main loop, so finishAll alone would change
    // nothing on show.
    fake.mainLoop.runUntilIdle();
    ASSERT_TRUE(focusPanel()->content.image);
    const auto first = focusPanel()->content.image;

    // The display changes twice before anything is drawn: the old picture stays on show, and
    // only the newest drawing is taken.
    fake.screens.setScreens({ScreenInfo{{0, 0, 2560, 1440}, {0, 0, 2560, 1410}, 1, 1.0}});
    fake.mainLoop.runUntilIdle();
    fake.screens.setScreens({ScreenInfo{{0, 0, 3840, 2160}, {0, 0, 3840, 2130}, 1, 1.0}});
    fake.mainLoop.runUntilIdle();
    // Compares the pointers: it is the same picture object, not an equal one drawn again.
    EXPECT_EQ(focusPanel()->content.image, first);
    // Each display size asks for its own drawing, and the second request does not withdraw the
    // first, so both will finish.
    ASSERT_EQ(fake.backgroundWork.waiting(), 2u);
    fake.backgroundWork.finishAll();
    fake.mainLoop.runUntilIdle();
    EXPECT_EQ(focusPanel()->content.image->width, 3840);
    // The outdated 2560-pixel drawing and the first picture are not kept; only the one for the
    // present size stays.
    EXPECT_EQ(engine->images().cachedCount(), 1u);

    // A chosen picture: the colour stays until it is read.
    const auto chosen = dir / "chosen.png";
    testing::writeFile(chosen, FakeImageCodec::pictureFile(64, 64));
    store.setString("backgroundMode", "image");
    store.setData("coverImageBookmark", *fake.fileBookmarks.create(chosen.string()));
    fake.mainLoop.runUntilIdle();
    // The previous picture is not kept across a change of mode: a wallpaper must not stand in for
    // the chosen image.
    EXPECT_FALSE(focusPanel()->content.image);
    fake.backgroundWork.finishAll();
    fake.mainLoop.runUntilIdle();
    ASSERT_TRUE(focusPanel()->content.image);
    EXPECT_EQ(focusPanel()->content.image->width, 64);
}

TEST(BackgroundImagesUnit, StaleBookmarkIsRewrittenWithAFreshOne) {
    FakePlatform fake;
    SettingsStore store(fake.mainLoop);
    testing::TemporaryDirectory dir;
    const auto path = (dir / "p.png").string();
    testing::writeFile(path, FakeImageCodec::pictureFile(8, 8));
    // A bookmark that resolves to the path but is not what a fresh one would be.
    struct RenamingBookmarks final : FileBookmarks {
        std::optional<Bytes> create(const std::string&) override { return Bytes{'n', 'e', 'w'}; }
        std::optional<Resolved> resolve(const Bytes&) override { return Resolved{path, true}; }
        std::string path;
    } bookmarks;
    bookmarks.path = path;
    BackgroundImages renewing(
        {fake.wallpaper, fake.imageCodec, bookmarks, store, fake.backgroundWork});
    renewing.loadCoverImage(Bytes{'o', 'l', 'd'});
    // Reading runs as background work, so the picture is there only after the loop has run.
    fake.mainLoop.runUntilIdle();
    EXPECT_TRUE(renewing.customImage());
    // The store now holds what create returned, so the next start resolves a fresh bookmark
    // instead of the stale one.
    EXPECT_EQ(store.dataForKey("coverImageBookmark"), (Bytes{'n', 'e', 'w'}));
    renewing.loadCoverImage(std::nullopt);
    // Clearing takes effect at once, without a turn of the loop, since there is nothing to read.
    EXPECT_FALSE(renewing.customImage());
}

} // namespace
} // namespace lumenveil
