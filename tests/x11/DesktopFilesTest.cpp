// The desktop's wallpaper settings and file bookmarks, without a display.
#include "platform/x11/DesktopWallpaper.h"
#include "platform/x11/PathBookmarks.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace lumenveil {
namespace {

struct GnomeCase {
    const char* options;
    std::optional<int> scaling;
    std::optional<bool> clipping;
    friend std::ostream& operator<<(std::ostream& out, const GnomeCase& c) {
        return out << c.options;
    }
};

class GnomeOptions : public ::testing::TestWithParam<GnomeCase> {};

TEST_P(GnomeOptions, MapToTheDesktopLayout) {
    const auto setting =
        parseGnomeWallpaper("'file:///usr/share/backgrounds/My%20Picture.jpg'\n",
                            std::string("'") + GetParam().options + "'", "'#023c88'");
    ASSERT_TRUE(setting);
    EXPECT_EQ(setting->path, "/usr/share/backgrounds/My Picture.jpg");
    EXPECT_EQ(setting->options.scaling, GetParam().scaling);
    EXPECT_EQ(setting->options.allowClipping, GetParam().clipping);
    EXPECT_EQ(formatHexColor(*setting->options.fillColor), "023C88FF");
}

INSTANTIATE_TEST_SUITE_P(Cases, GnomeOptions,
                         ::testing::Values(GnomeCase{"zoom", 3, true},
                                           GnomeCase{"scaled", 3, false},
                                           GnomeCase{"stretched", 1, std::nullopt},
                                           GnomeCase{"centered", 2, std::nullopt},
                                           GnomeCase{"spanned", 3, true}));

TEST(GnomeWallpaper, NoPictureForNoneOrAnotherScheme) {
    EXPECT_FALSE(parseGnomeWallpaper("'file:///a.png'", "'none'", ""));
    EXPECT_FALSE(parseGnomeWallpaper("'https://example.org/a.png'", "'zoom'", ""));
    EXPECT_FALSE(parseGnomeWallpaper("''", "'zoom'", ""));
}

TEST(Fehbg, TakesThePictureAndModeOfTheLastFehCommand) {
    const auto setting = parseFehbg("#!/bin/sh\n"
                                    "feh --no-fehbg --bg-max --image-bg '#102030' "
                                    "'/home/me/it'\\''s here.png' '/home/me/second.png'\n");
    ASSERT_TRUE(setting);
    EXPECT_EQ(setting->path, "/home/me/it's here.png");
    EXPECT_EQ(setting->options.scaling, 3);
    EXPECT_EQ(setting->options.allowClipping, false);
    EXPECT_EQ(formatHexColor(*setting->options.fillColor), "102030FF");
    EXPECT_FALSE(parseFehbg("#!/bin/sh\necho nothing\n"));
}

TEST(DesktopWallpaperTest, GsettingsFirstThenFehbgAndNoShellAnywhere) {
    std::map<std::string, std::string> answers{{"picture-uri", "'file:///pics/a.png'"},
                                               {"picture-options", "'stretched'"},
                                               {"primary-color", "'#000000'"}};
    std::vector<std::vector<std::string>> calls;
    DesktopWallpaper gnome(
        [&](const std::vector<std::string>& argv) -> std::optional<std::string> {
            calls.push_back(argv);
            return answers.at(argv.back());
        },
        "/nonexistent");
    EXPECT_EQ(gnome.desktopImagePath(ScreenInfo{}), "/pics/a.png");
    EXPECT_EQ(gnome.desktopImageOptions(ScreenInfo{})->scaling, 1);
    EXPECT_EQ(calls.front(),
              (std::vector<std::string>{"gsettings", "get", "org.gnome.desktop.background",
                                        "picture-uri"}));

    const auto home =
        std::filesystem::temp_directory_path() / ("lumenveil-home-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    std::ofstream(home / ".fehbg") << "feh --bg-fill '/pics/b.jpg'\n";
    DesktopWallpaper feh([](const std::vector<std::string>&) { return std::nullopt; },
                         home.string());
    EXPECT_EQ(feh.desktopImagePath(ScreenInfo{}), "/pics/b.jpg");
    std::filesystem::remove_all(home);

    EXPECT_EQ(DesktopWallpaper::runCommand({"printf", "%s", "a b; echo injected"}),
              "a b; echo injected");
    EXPECT_FALSE(DesktopWallpaper::runCommand({"false"}));
    EXPECT_FALSE(DesktopWallpaper::runCommand({"/nonexistent/program"}));
}

TEST(PathBookmarksTest, FindsTheFileAgainAndNoticesAReplacement) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("lumenveil-bm-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "picture.png";
    std::ofstream(file) << "one";
    PathBookmarks bookmarks;
    const auto bookmark = bookmarks.create(file.string());
    ASSERT_TRUE(bookmark);
    auto resolved = bookmarks.resolve(*bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, file.string());
    EXPECT_FALSE(resolved->stale);

    // Replaced by another file under the same name: a new inode.
    const auto other = dir / "other.png";
    std::ofstream(other) << "two";
    std::filesystem::rename(other, file);
    resolved = bookmarks.resolve(*bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(resolved->stale);

    std::filesystem::remove(file);
    EXPECT_FALSE(bookmarks.resolve(*bookmark));
    EXPECT_FALSE(bookmarks.resolve(Bytes{'{', 'x'}));
    EXPECT_FALSE(bookmarks.resolve(Bytes{'{', '}'}));
    EXPECT_FALSE(bookmarks.create((dir / "missing").string()));
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace lumenveil
