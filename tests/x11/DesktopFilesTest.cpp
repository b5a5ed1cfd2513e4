// The desktop's wallpaper settings and file bookmarks, without a display.
#include "base/Colors.h"
#include "platform/qt/PathBookmarks.h"
#include "platform/qt/QtMainLoop.h"
#include "platform/linux/DesktopWallpaper.h"
#include "platform/linux/WallpaperSources.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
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
                                           GnomeCase{"spanned", 3, true},
                                           GnomeCase{"wallpaper", 2, std::nullopt}));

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

class WallpaperLookup : public ::testing::Test {
protected:
    WallpaperLookup() {
        std::filesystem::create_directories(home / ".config");
        environment.home = home.string();
        environment.configHome = (home / ".config").string();
        environment.familySettings = [this](DesktopFamily family) {
            ++familyQuestions;
            return family == DesktopFamily::gnome
                       ? parseGnomeWallpaper("'file:///gnome.png'", "'zoom'", "")
                       : std::nullopt;
        };
        environment.decode = [this](const Bytes& bytes) {
            ++decodes;
            auto image = std::make_shared<Image>();
            image->width = static_cast<int>(bytes.size());
            image->height = 1;
            image->pixels.assign(bytes.size(), 0xFF000000u);
            return std::shared_ptr<const Image>(image);
        };
    }
    ~WallpaperLookup() override { std::filesystem::remove_all(home); }

    void write(const std::filesystem::path& relative, const std::string& text) {
        std::filesystem::create_directories((home / relative).parent_path());
        std::ofstream(home / relative) << text;
    }

    std::string sourceFor(const std::string& desktop) {
        environment.currentDesktop = desktop;
        const auto found = findWallpaperSetting(environment);
        return found ? found->first + " " + found->second.path : "none";
    }

    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("lumenveil-home-" + std::to_string(::getpid()));
    WallpaperEnvironment environment;
    int familyQuestions = 0;
    // Counted on the worker thread too.
    std::atomic<int> decodes = 0;
};

TEST_F(WallpaperLookup, TheRunningDesktopDecidesAndSetterFilesCoverTheRest) {
    write(".fehbg", "#!/bin/sh\nfeh --no-fehbg --bg-fill '/pics/feh.jpg'\n");
    write(".config/xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml",
          R"(<?xml version="1.0"?><channel name="xfce4-desktop" version="1.0">
             <property name="backdrop" type="empty"><property name="screen0" type="empty">
             <property name="monitorVirtual-1" type="empty"><property name="workspace0" type="empty">
             <property name="image-style" type="int" value="2"/>
             <property name="last-image" type="string" value="/pics/xfce.png"/>
             </property></property></property></property></channel>)");
    write(".config/plasma-org.kde.plasma.desktop-appletsrc",
          "[Containments][1]\nwallpaperplugin=org.kde.image\n\n"
          "[Containments][1][Wallpaper][org.kde.image][General]\nImage=file:///pics/kde.jpg\n"
          "FillMode=1\n");

    // GNOME's schema answers on any machine that has it installed: only a GNOME-family
    // session may ask it.
    EXPECT_EQ(sourceFor(""), "~/.fehbg /pics/feh.jpg");
    EXPECT_EQ(sourceFor("openbox"), "~/.fehbg /pics/feh.jpg");
    EXPECT_EQ(familyQuestions, 0);
    EXPECT_EQ(sourceFor("ubuntu:GNOME"), "GNOME settings /gnome.png");
    EXPECT_EQ(sourceFor("XFCE"), "XFCE settings /pics/xfce.png");
    EXPECT_EQ(sourceFor("KDE"), "Plasma settings /pics/kde.jpg");
    // A family whose settings name nothing falls back to the setter's file.
    EXPECT_EQ(sourceFor("X-Cinnamon"), "~/.fehbg /pics/feh.jpg");

    std::filesystem::remove(home / ".fehbg");
    write(".config/nitrogen/bg-saved.cfg", "[xin_-1]\nfile=/pics/nitrogen.png\nmode=1\n"
                                           "bgcolor=#102030\n");
    EXPECT_EQ(sourceFor("i3"), "nitrogen /pics/nitrogen.png");
    const auto nitrogen = parseNitrogen("[xin_-1]\nfile=/pics/n.png\nmode=1\n");
    EXPECT_EQ(nitrogen->options.tiled, true);
}

// Each desktop numbers its layouts its own way; a number it does not list is its default.
TEST(DesktopLayoutNumbers, MapToTheDesktopLayout) {
    struct Case {
        const char* desktop;
        int mode;
        int scaling;
        bool clipOrTile;
    };
    const Case cases[] = {
        {"nitrogen", 0, 1, false}, {"nitrogen", 1, 2, true}, {"nitrogen", 2, 2, false},
        {"nitrogen", 4, 3, false}, {"nitrogen", 5, 3, true}, {"nitrogen", 99, 3, false},
        {"plasma", 0, 1, false},   {"plasma", 1, 3, false},  {"plasma", 2, 3, true},
        {"plasma", 4, 2, true},    {"plasma", 6, 2, false},  {"plasma", -3, 3, true},
    };
    for (const auto& c : cases) {
        const std::string mode = std::to_string(c.mode);
        const auto setting =
            std::string(c.desktop) == "nitrogen"
                ? parseNitrogen("[xin_-1]\nfile=/pics/n.png\nmode=" + mode + "\n")
                : parsePlasmaAppletsrc("[Containments][1][Wallpaper][org.kde.image][General]\n"
                                       "Image=file:///pics/k.jpg\nFillMode=" +
                                       mode + "\n");
        ASSERT_TRUE(setting) << c.desktop << " " << c.mode;
        EXPECT_EQ(setting->options.scaling, c.scaling) << c.desktop << " " << c.mode;
        const bool clipOrTile = c.scaling == 2 ? setting->options.tiled.value_or(false)
                                               : setting->options.allowClipping.value_or(false);
        EXPECT_EQ(clipOrTile, c.clipOrTile) << c.desktop << " " << c.mode;
    }
}

TEST_F(WallpaperLookup, PicturesAreDecodedOncePerChangeAndTheRootPixmapIsTheLastResort) {
    const auto picture = home / "picture.png";
    std::ofstream(picture) << "four";
    write(".fehbg", "feh --bg-tile '" + picture.string() + "'\n");
    auto first = lookForWallpaper(environment, {}, false);
    ASSERT_TRUE(first.picture);
    EXPECT_EQ(first.picture->width, 4);
    EXPECT_EQ(first.setting->options.tiled, true);
    const auto again = lookForWallpaper(environment, first, false);
    EXPECT_EQ(decodes, 1) << "an unchanged file is not read again";
    EXPECT_EQ(again.picture, first.picture);
    std::ofstream(picture) << "longer";
    EXPECT_EQ(lookForWallpaper(environment, again, false).picture->width, 6);

    // No setter file: the pixels the root window shows.
    std::filesystem::remove(home / ".fehbg");
    int rootReads = 0;
    environment.rootPixmap = [] { return std::optional<std::uint32_t>(0x400001); };
    environment.readRootPixmap = [&](std::uint32_t) {
        ++rootReads;
        auto image = std::make_shared<Image>();
        image->width = 2;
        image->height = 2;
        image->pixels.assign(4, 0xFF102030u);
        return std::shared_ptr<const Image>(image);
    };
    const auto root = lookForWallpaper(environment, again, false);
    EXPECT_EQ(root.source, "the root window's pixmap");
    EXPECT_TRUE(root.wholeRoot);
    EXPECT_FALSE(root.setting);
    lookForWallpaper(environment, root, false);
    EXPECT_EQ(rootReads, 1);
    lookForWallpaper(environment, root, true);
    EXPECT_EQ(rootReads, 2) << "a root-picture change reads it again";
}

TEST_F(WallpaperLookup, AFifoOrAHugeFileNamedAsThePictureIsRefusedWithoutBlocking) {
    const auto fifo = home / "picture.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    write(".fehbg", "feh --bg-fill '" + fifo.string() + "'\n");
    const auto found = lookForWallpaper(environment, {}, false);
    EXPECT_EQ(found.source, "~/.fehbg");
    EXPECT_FALSE(found.picture);
    EXPECT_EQ(decodes, 0);
}

TEST_F(WallpaperLookup, TheWorkerAnswersFromItsLastLookAndAnnouncesAChange) {
    int argc = 1;
    char name[] = "lumenveil-tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QtMainLoop loop;
    const auto first = home / "first.png";
    const auto second = home / "second.png";
    std::ofstream(first) << "1";
    std::ofstream(second) << "22";
    write(".fehbg", "feh --bg-fill '" + first.string() + "'\n");

    DesktopWallpaper wallpaper(loop, environment, nullptr);
    int announcements = 0;
    auto observation = wallpaper.observeChanges([&] { ++announcements; });
    // The first question waits for the first look; later ones never wait.
    EXPECT_EQ(wallpaper.desktopImagePath(ScreenInfo{}), first.string());
    EXPECT_EQ(wallpaper.source(), "~/.fehbg");
    EXPECT_EQ(decodes, 0) << "no pixels are read until somebody shows them";
    ASSERT_TRUE(wallpaper.desktopPicture(ScreenInfo{}).value());
    EXPECT_EQ(decodes, 1);
    announcements = 0;

    write(".fehbg", "feh --bg-fill '" + second.string() + "'\n");
    wallpaper.lookAgain();
    QElapsedTimer clock;
    clock.start();
    while (announcements == 0 && clock.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    EXPECT_GE(announcements, 1);
    EXPECT_EQ(wallpaper.desktopImagePath(ScreenInfo{}), second.string());
    EXPECT_EQ(wallpaper.desktopPicture(ScreenInfo{}).value()->width, 2);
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
