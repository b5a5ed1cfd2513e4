// The real program on a virtual desktop with a window manager and a compositor: what a person
// sees, read back from the screen.
#include "EndToEnd.h"
#include "prefs/Base64.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <xcb/res.h>

namespace lumenveil::testing {
namespace {

using namespace std::chrono_literals;

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kRed{200, 40, 40};
constexpr Rgb kBlue{40, 80, 200};
// A colour under Focus mode's defaults: the panel colour (the cover colour 1C1C1E under black
// at 35 %) at the light strength of 0.45.
constexpr Rgb underFocusTint(Rgb c) {
    auto mix = [](int channel, double panel) {
        return static_cast<int>(channel * 0.55 + panel * 0.65 * 0.45 + 0.5);
    };
    return Rgb{mix(c.red, 0x1c), mix(c.green, 0x1c), mix(c.blue, 0x1e)};
}
constexpr Rgb kTintedWhite = underFocusTint(Rgb{255, 255, 255});
static_assert(kTintedWhite.red == 148);

// A visible window of the program's own (tray icon, menu, panels), in root pixels.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

class OverlayEndToEndTest : public ::testing::Test {
protected:
    explicit OverlayEndToEndTest(DesktopOptions options = {1024, 768, false, true})
        : desktop(options) {}

    void SetUp() override {
        ASSERT_TRUE(desktop.isRunning()) << "the virtual desktop did not start";
        c = desktop.connect();
        ASSERT_FALSE(xcb_connection_has_error(c));
    }

    void TearDown() override {
        windows.clear();
        if (c) {
            xcb_disconnect(c);
        }
    }

    SolidWindow& window(int x, int y, int width, int height, Rgb color, const std::string& title,
                        SolidWindow::Kind kind = SolidWindow::Kind::normal) {
        windows.push_back(
            std::make_unique<SolidWindow>(c, x, y, width, height, color, title, kind));
        SolidWindow& w = *windows.back();
        // Shown and painted once its colour is on screen. A loaded machine may take the window
        // manager a while to map it; the wait ends as soon as it shows.
        EXPECT_TRUE(eventually(
            [&] {
                const auto f = w.frame();
                return f.width > 0 && near(pixel(f.x + f.width / 2, f.y + f.height / 2), color, 0);
            },
            std::chrono::milliseconds(12000)))
            << title << " never appeared: frame " << w.frame().x << "," << w.frame().y << " "
            << w.frame().width << "x" << w.frame().height << ", centre "
            << describe(
                   pixel(w.frame().x + w.frame().width / 2, w.frame().y + w.frame().height / 2));
        return w;
    }

    Rgb pixel(int x, int y) { return Screenshot(c, x, y, 1, 1).at(x, y); }

    // A white desktop-sized window behind a red one: what most tests look at.
    void whiteBehindRed() {
        window(0, 0, 1000, 740, kWhite, "White");
        window(300, 200, 300, 200, kRed, "Red");
    }

    bool tinted(int x, int y) { return near(pixel(x, y), kTintedWhite, 6); }

    // The program in Focus mode over whiteBehindRed, once the tint shows.
    bool startInFocusMode() {
        lumenveil.writeSettings(R"({"focusModeEnabled": true})");
        lumenveil.start();
        return eventually([&] { return tinted(100, 600); });
    }

    std::vector<Box> ownWindows() {
        std::vector<Box> boxes;
        std::istringstream ids(
            desktop.run({"xdotool", "search", "--onlyvisible", "--class", "lumenveil"}));
        for (std::string id; ids >> id;) {
            std::istringstream shell(desktop.run({"xdotool", "getwindowgeometry", "--shell", id}));
            Box box;
            for (std::string line; std::getline(shell, line);) {
                const auto eq = line.find('=');
                if (eq == std::string::npos) {
                    continue;
                }
                const int value = std::atoi(line.c_str() + eq + 1);
                const std::string name = line.substr(0, eq);
                if (name == "X") {
                    box.x = value;
                } else if (name == "Y") {
                    box.y = value;
                } else if (name == "WIDTH") {
                    box.width = value;
                } else if (name == "HEIGHT") {
                    box.height = value;
                }
            }
            boxes.push_back(box);
        }
        return boxes;
    }
    // The tray icon is the small one, the menu the one of a menu's size.
    std::optional<Box> find(int minimum, int maximum) {
        for (const Box& b : ownWindows()) {
            if (b.width >= minimum && b.width <= maximum && b.height >= minimum / 2) {
                return b;
            }
        }
        return std::nullopt;
    }
    std::optional<Box> icon() { return find(8, 64); }
    std::optional<Box> menu() { return find(200, 700); }

    void click(int x, int y) {
        desktop.run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    }
    // Clicks the icon until the menu shows: a tray may still move a new icon while it lays
    // itself out, and a click there is lost.
    bool openMenu() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::optional<Box> at;
            if (!eventually([&] { return (at = icon()).has_value(); })) {
                return false;
            }
            click(at->x + at->width / 2, at->y + at->height / 2);
            if (eventually([&] { return menu().has_value(); }, std::chrono::milliseconds(3000))) {
                return true;
            }
        }
        return false;
    }
    double storedStrength() {
        const std::string text = lumenveil.settingsText();
        const auto at = text.find("\"dimIntensityLight\": ");
        return at == std::string::npos ? -1 : std::atof(text.c_str() + at + 21);
    }

    // The settings window's client area, once it shows.
    std::optional<Box> settingsWindow() {
        std::istringstream ids(
            desktop.run({"xdotool", "search", "--onlyvisible", "--name", "^Lumenveil Settings$"}));
        std::string id;
        if (!(ids >> id)) {
            return std::nullopt;
        }
        // From the server: xdotool counts a reparented window's frame offset twice.
        const auto window = static_cast<xcb_window_t>(std::stoul(id));
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto* at = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
        auto* size = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        Box box;
        if (at && size) {
            box = Box{at->dst_x, at->dst_y, size->width, size->height};
        }
        std::free(at);
        std::free(size);
        return box;
    }

    VirtualDesktop desktop;
    xcb_connection_t* c = nullptr;
    std::vector<std::unique_ptr<SolidWindow>> windows;
    LumenveilProcess lumenveil{desktop};
};

TEST_F(OverlayEndToEndTest, FocusModeTintsAllButTheFrontWindowWhichFollowsAMove) {
    whiteBehindRed();
    lumenveil.writeSettings(R"({"focusModeEnabled": true})");
    lumenveil.start();

    EXPECT_TRUE(eventually([&] { return tinted(100, 600); })) << describe(pixel(100, 600));
    EXPECT_TRUE(tinted(900, 100)) << describe(pixel(900, 100));
    EXPECT_TRUE(near(pixel(450, 300), kRed, 2)) << describe(pixel(450, 300));

    // Moved by another program: the hole follows by the next poll.
    desktop.run({"xdotool", "windowmove", std::to_string(windows[1]->id()), "600", "450"});
    EXPECT_TRUE(eventually([&] {
        const auto f = windows[1]->frame();
        return f.x >= 590 && near(pixel(f.x + f.width / 2, f.y + f.height / 2), kRed, 2);
    }));
    EXPECT_TRUE(eventually([&] { return tinted(450, 300); })) << describe(pixel(450, 300));
}

TEST_F(OverlayEndToEndTest, LaterWindowsStayUnderTheTintButPopupsStayAbove) {
    whiteBehindRed();
    ASSERT_TRUE(startInFocusMode());

    // A menu the sharp application opens outside its window stays readable.
    window(650, 450, 160, 120, Rgb{230, 200, 40}, "Menu", SolidWindow::Kind::popup);
    // A new window becomes the front, sharp one; the one it replaced is tinted with the rest.
    window(700, 100, 200, 150, kBlue, "Late");
    EXPECT_TRUE(eventually([&] {
        return near(pixel(450, 300), underFocusTint(kRed), 6) && near(pixel(800, 200), kBlue, 2);
    })) << describe(pixel(450, 300))
        << " " << describe(pixel(800, 200));
    EXPECT_TRUE(near(pixel(730, 510), Rgb{230, 200, 40}, 2)) << describe(pixel(730, 510));
}

TEST_F(OverlayEndToEndTest, TheSharpWindowKeepsEveryPixelOfItsFrame) {
    whiteBehindRed();
    const auto f = windows[1]->frame();
    // The last column and row as well as the first, halfway along each edge.
    const std::vector<std::pair<int, int>> edges{{f.x, f.y + f.height / 2},
                                                 {f.x + f.width - 1, f.y + f.height / 2},
                                                 {f.x + f.width / 2, f.y},
                                                 {f.x + f.width / 2, f.y + f.height - 1}};
    std::vector<Rgb> before;
    for (const auto& [x, y] : edges) {
        before.push_back(pixel(x, y));
    }
    ASSERT_TRUE(startInFocusMode());
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const auto [x, y] = edges[i];
        EXPECT_TRUE(near(pixel(x, y), before[i], 2))
            << x << "," << y << ": " << describe(pixel(x, y)) << " was " << describe(before[i]);
    }
    EXPECT_TRUE(tinted(f.x + f.width, f.y + f.height / 2)) << "the first pixel outside";
    EXPECT_TRUE(tinted(f.x + f.width / 2, f.y + f.height)) << "the first pixel below";
}

// The wallpaper under Focus mode's tint: the picture shows through, not the flat colour.
constexpr Rgb underWallpaperTint(Rgb desktop, Rgb wallpaper) {
    auto mix = [](int channel, int picture) {
        return static_cast<int>(channel * 0.55 + picture * 0.65 * 0.45 + 0.5);
    };
    return Rgb{mix(desktop.red, wallpaper.red), mix(desktop.green, wallpaper.green),
               mix(desktop.blue, wallpaper.blue)};
}

class WallpaperEndToEndTest : public OverlayEndToEndTest {
protected:
    std::string picture(const std::string& name, Rgb colourOf) {
        const std::string path = lumenveil.home() + "/" + name + ".png";
        char colour[16];
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", colourOf.red, colourOf.green,
                      colourOf.blue);
        desktop.run({"convert", "-size", "64x48", std::string("xc:") + colour, path});
        return path;
    }
    bool showsUnderTheTint(Rgb wallpaper) {
        return eventually(
            [&] { return near(pixel(100, 600), underWallpaperTint(kWhite, wallpaper), 6); },
            6000ms);
    }
    static constexpr Rgb kGreen{40, 160, 60};
    static constexpr Rgb kPurple{150, 40, 170};
};

TEST_F(WallpaperEndToEndTest, FocusModeShowsTheFehWallpaperEvenWhereGnomeSettingsAnswer) {
    // An openbox session on a machine with GNOME's schemas installed: gsettings answers with
    // GNOME's default picture, yet the desktop shows the user's feh wallpaper.
    ASSERT_FALSE(
        desktop.run({"gsettings", "get", "org.gnome.desktop.background", "picture-uri"}).empty())
        << "gsettings does not answer here";
    std::ofstream(lumenveil.home() + "/.fehbg")
        << "#!/bin/sh\nfeh --no-fehbg --bg-tile '" << picture("green", kGreen) << "'\n";
    whiteBehindRed();
    lumenveil.writeSettings(R"({"focusModeEnabled": true, "backgroundMode": "wallpaper"})");
    lumenveil.start();
    EXPECT_TRUE(showsUnderTheTint(kGreen)) << describe(pixel(100, 600));
    EXPECT_TRUE(near(pixel(450, 300), kRed, 2)) << describe(pixel(450, 300));
}

TEST_F(WallpaperEndToEndTest, WithoutASetterFileTheRootPictureIsShownAndFollowed) {
    desktop.run({"feh", "--no-fehbg", "--bg-fill", picture("green", kGreen)});
    whiteBehindRed();
    lumenveil.writeSettings(R"({"focusModeEnabled": true, "backgroundMode": "wallpaper"})");
    lumenveil.start();
    EXPECT_TRUE(showsUnderTheTint(kGreen)) << describe(pixel(100, 600));
    // A new wallpaper set while the program runs.
    desktop.run({"feh", "--no-fehbg", "--bg-fill", picture("purple", kPurple)});
    EXPECT_TRUE(showsUnderTheTint(kPurple)) << describe(pixel(100, 600));
}

// A chosen picture as large as a 4K display: read and drawn away from the main loop, shown
// once ready, and replaced by another chosen while the program runs.
TEST_F(WallpaperEndToEndTest, FocusModeShowsALargeChosenPictureAndTheNextOneChosen) {
    auto chosen = [&](const std::string& name, Rgb colourOf) {
        const std::string path = picture(name, colourOf);
        desktop.run({"convert", path, "-scale", "3840x2160!", path});
        struct stat info {};
        ::stat(path.c_str(), &info);
        const std::string bookmark = nlohmann::json{
            {"path", path},
            {"device", static_cast<std::uint64_t>(info.st_dev)},
            {"inode", static_cast<std::uint64_t>(
                          info.st_ino)}}.dump();
        return nlohmann::json{{"focusModeEnabled", true},
                              {"backgroundMode", "image"},
                              {"coverImageBookmark",
                               {{"$data", encodeBase64(Bytes(bookmark.begin(), bookmark.end()))}}}}
            .dump();
    };
    whiteBehindRed();
    lumenveil.writeSettings(chosen("green", kGreen));
    lumenveil.start();
    EXPECT_TRUE(showsUnderTheTint(kGreen)) << describe(pixel(100, 600));
    EXPECT_TRUE(near(pixel(450, 300), kRed, 2)) << describe(pixel(450, 300));
    // Another program (the settings window, say) chooses another picture.
    lumenveil.writeSettings(chosen("purple", kPurple));
    EXPECT_TRUE(showsUnderTheTint(kPurple)) << describe(pixel(100, 600));
}

// True while some other client holds the combination: our own grab of it is refused.
bool grabbedElsewhere(xcb_connection_t* c, xcb_keycode_t key, std::uint16_t modifiers) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_grab_key_checked(c, 1, root, modifiers, key, XCB_GRAB_MODE_ASYNC,
                                                  XCB_GRAB_MODE_ASYNC));
    if (error) {
        std::free(error);
        return true;
    }
    xcb_ungrab_key(c, key, root, modifiers);
    xcb_flush(c);
    return false;
}

TEST_F(OverlayEndToEndTest, AShortcutEditedInTheSettingsFileWorksAtOnce) {
    whiteBehindRed();
    ASSERT_TRUE(startInFocusMode());
    // Control-Option-T instead of Control-Option-F, written by another program.
    std::string settings = lumenveil.settingsText();
    settings = std::regex_replace(
        settings, std::regex(R"("shortcut\.toggleFocusMode": "[^\n]*")"),
        R"("shortcut.toggleFocusMode": "{\"carbonKeyCode\":17,\"carbonModifiers\":6144}")");
    ASSERT_NE(settings.find("carbonKeyCode\\\":17"), std::string::npos) << settings;
    lumenveil.writeSettings(settings);
    const xcb_keycode_t t = 20 + 8;
    // The file is looked at twice a second; a loaded machine may take many turns more.
    ASSERT_TRUE(eventually(
        [&] { return grabbedElsewhere(c, t, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1); }, 10s))
        << "the new combination was never grabbed";

    desktop.run({"xdotool", "key", "ctrl+alt+f"});
    desktop.run({"xdotool", "key", "ctrl+alt+t"});
    EXPECT_TRUE(eventually([&] { return near(pixel(100, 600), kWhite, 0); }))
        << "the new combination switches Focus mode off: " << describe(pixel(100, 600));
    EXPECT_NE(lumenveil.settingsText().find(R"("focusModeEnabled": false)"), std::string::npos)
        << "switched once, by the new combination only";
    EXPECT_FALSE(grabbedElsewhere(c, 33 + 8, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1))
        << "the old combination is released";
}

// An editor saves the settings file and a shortcut is pressed right after: the program's
// write starts from the edited file, so the edit stays, every time.
TEST_F(OverlayEndToEndTest, AnEditJustBeforeAShortcutIsNeverWrittenOver) {
    whiteBehindRed();
    ASSERT_TRUE(startInFocusMode());
    bool focusOn = true;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(eventually([&] {
            return lumenveil.settingsText().find(std::string(R"("focusModeEnabled": )") +
                                                 (focusOn ? "true" : "false")) != std::string::npos;
        })) << lumenveil.settingsText();
        std::string text = lumenveil.settingsText();
        const auto brace = text.find('{');
        ASSERT_NE(brace, std::string::npos) << text;
        text.insert(brace + 1, "\n  \"editedBy" + std::to_string(i) + "\": true,");
        lumenveil.writeSettings(text);
        desktop.run({"xdotool", "key", "ctrl+alt+f"});
        focusOn = !focusOn;
    }
    EXPECT_TRUE(eventually([&] {
        const std::string settings = lumenveil.settingsText();
        for (int i = 0; i < 5; ++i) {
            if (settings.find("\"editedBy" + std::to_string(i) + "\": true") == std::string::npos) {
                return false;
            }
        }
        return settings.find(R"("focusModeEnabled": false)") != std::string::npos;
    })) << "every edit kept and every press counted: "
        << lumenveil.settingsText();
}

// The effects that tint the desktop and no window, over the same scene. On X11 the desktop's
// icons are drawn by its desktop window, with the picture: the cover hides that window
// whichever way coverAboveIcons is set.
struct DesktopTintCase {
    const char* name;
    const char* settings;
    // The desktop's grey (200) under the tint.
    Rgb desktop;
};

class DesktopTintEndToEndTest : public OverlayEndToEndTest,
                                public ::testing::WithParamInterface<DesktopTintCase> {};

TEST_P(DesktopTintEndToEndTest, TintsTheDesktopWindowButNoOtherWindow) {
    window(0, 0, 1024, 768, Rgb{200, 200, 200}, "Desktop", SolidWindow::Kind::desktop);
    window(300, 200, 300, 200, kRed, "Red");
    window(100, 450, 200, 150, kBlue, "Blue");
    lumenveil.writeSettings(GetParam().settings);
    lumenveil.start();
    EXPECT_TRUE(eventually([&] { return near(pixel(900, 700), GetParam().desktop, 4); }))
        << describe(pixel(900, 700));
    EXPECT_TRUE(near(pixel(450, 300), kRed, 2)) << describe(pixel(450, 300));
    EXPECT_TRUE(near(pixel(200, 520), kBlue, 2)) << describe(pixel(200, 520));
}

INSTANTIATE_TEST_SUITE_P(
    Effects, DesktopTintEndToEndTest,
    ::testing::Values(
        // Black at the light strength of 0.45 leaves 55 % of the desktop.
        DesktopTintCase{"DimBackground", R"({"dimmingEnabled": true})", Rgb{110, 110, 110}},
        // The cover colour 1C1C1E at the light strength of 0.45 over the desktop's grey.
        DesktopTintCase{"CoverBelowIcons",
                        R"({"desktopCoverEnabled": true, "coverAboveIcons": false})",
                        Rgb{123, 123, 123}},
        DesktopTintCase{"CoverAboveIcons",
                        R"({"desktopCoverEnabled": true, "coverAboveIcons": true})",
                        Rgb{123, 123, 123}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(OverlayEndToEndTest, StartInactiveSwitchesTheEffectsOffAndSaysSoInTheSettings) {
    whiteBehindRed();
    lumenveil.writeSettings(R"({"focusModeEnabled": true, "dimmingEnabled": true})");
    lumenveil.start({"--start-inactive"});
    EXPECT_TRUE(eventually([&] {
        const std::string settings = lumenveil.settingsText();
        return settings.find(R"("focusModeEnabled": false)") != std::string::npos &&
               settings.find(R"("dimmingEnabled": false)") != std::string::npos;
    })) << lumenveil.settingsText();
    EXPECT_TRUE(throughout([&] { return near(pixel(100, 600), kWhite, 0); }, 500ms))
        << describe(pixel(100, 600));
    // The shortcut still switches Focus mode on.
    desktop.run({"xdotool", "key", "ctrl+alt+f"});
    EXPECT_TRUE(eventually([&] { return tinted(100, 600); })) << describe(pixel(100, 600));
}

TEST_F(OverlayEndToEndTest, RaisingTheStrengthShowsTheDisplayWithoutAFlash) {
    whiteBehindRed();
    ASSERT_TRUE(startInFocusMode());

    // Control-Option-+ raises the strength to 0.5, which also switches Dim background on: its
    // new panel must never show above the windows, not even for a frame.
    desktop.run({"xdotool", "key", "ctrl+alt+shift+equal"});
    int darkest = 255;
    for (int i = 0; i < 60; ++i) {
        darkest = std::min(darkest, pixel(200, 100).red);
        std::this_thread::sleep_for(5ms);
    }
    const Rgb atHalf{137, 137, 138};
    EXPECT_GE(darkest, atHalf.red - 6) << "the screen darkened beyond the new strength";
    EXPECT_TRUE(near(pixel(200, 100), atHalf, 6)) << describe(pixel(200, 100));
    // The display: centred 80 points above the bottom, x 387 to 637 and y 626 to 688 on this
    // 1024 × 768 desktop; it goes by itself a little over a second later.
    EXPECT_LT(pixel(395, 680).red, 60) << describe(pixel(395, 680));
    EXPECT_TRUE(eventually([&] { return near(pixel(395, 680), atHalf, 6); }, 3000ms))
        << describe(pixel(395, 680));
}

TEST_F(OverlayEndToEndTest, AClickOnATintedWindowReachesItAndMakesItSharp) {
    whiteBehindRed();
    ASSERT_TRUE(startInFocusMode());
    windows[0]->takeButtonPress();

    desktop.run({"xdotool", "mousemove", "100", "600", "click", "1"});
    EXPECT_TRUE(eventually([&] { return windows[0]->takeButtonPress(); }))
        << "the click did not reach the window under the panel";
    // Raised and active, the white window is the sharp one now.
    EXPECT_TRUE(eventually([&] { return near(pixel(100, 600), kWhite, 1); }))
        << describe(pixel(100, 600));
}

TEST_F(OverlayEndToEndTest, BlurBackgroundSmoothsWhatLiesOutsideTheSharpWindow) {
    SolidWindow& board = window(0, 0, 600, 500, kWhite, "Board");
    board.checkerboard(4);
    window(650, 200, 300, 200, kRed, "Red");
    ASSERT_TRUE(eventually(
        [&] { return Screenshot(c, 100, 150, 200, 200).variance(100, 150, 200, 200) > 1000; }));
    const double before = Screenshot(c, 100, 150, 200, 200).variance(100, 150, 200, 200);

    lumenveil.writeSettings(R"({"blurBackgroundEnabled": true})");
    lumenveil.start();
    // The material alone keeps 38 % of the contrast (a variance of 14 %); the blur takes
    // nearly all of what is left.
    EXPECT_TRUE(eventually([&] {
        return Screenshot(c, 100, 150, 200, 200).variance(100, 150, 200, 200) <
               before * 0.144 * 0.25;
    })) << "variance before "
        << before << ", after " << Screenshot(c, 100, 150, 200, 200).variance(100, 150, 200, 200);
    EXPECT_TRUE(near(pixel(800, 300), kRed, 2)) << describe(pixel(800, 300));

    // KWin blurs where the panel says: its visible rectangles, never the sharp window.
    const std::string panel = desktop.run({"xdotool", "search", "--class", "lumenveil-blur"});
    ASSERT_FALSE(panel.empty());
    const std::string region = desktop.run(
        {"xprop", "-id", panel.substr(0, panel.find('\n')), "_KDE_NET_WM_BLUR_BEHIND_REGION"});
    std::vector<long> numbers;
    for (std::size_t at = region.find('='); at != std::string::npos && at < region.size();) {
        const auto start = region.find_first_of("0123456789", at);
        if (start == std::string::npos) {
            break;
        }
        std::size_t used = 0;
        numbers.push_back(std::stol(region.substr(start), &used));
        at = start + used;
    }
    ASSERT_GE(numbers.size(), 4u) << region;
    bool coversRed = false;
    bool coversBoard = false;
    for (std::size_t i = 0; i + 3 < numbers.size(); i += 4) {
        const auto inside = [&](long x, long y) {
            return x >= numbers[i] && x < numbers[i] + numbers[i + 2] && y >= numbers[i + 1] &&
                   y < numbers[i + 1] + numbers[i + 3];
        };
        coversRed = coversRed || inside(800, 300);
        coversBoard = coversBoard || inside(200, 250);
    }
    EXPECT_TRUE(coversBoard) << region;
    EXPECT_FALSE(coversRed) << "the sharp window is no part of the blur region: " << region;
}

// A new window manager takes over (openbox --replace) and frames every window anew: the tint
// comes back by itself, with the front window sharp, without any window opening.
TEST_F(OverlayEndToEndTest, FocusModeComesBackWhenAnotherWindowManagerTakesOver) {
    whiteBehindRed();
    ASSERT_TRUE(startInFocusMode());
    const auto manager = [&] {
        return desktop.run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
    };
    const std::string before = manager();
    const pid_t replacement = spawnProgram({"openbox", "--replace", "--sm-disable"},
                                           SpawnOptions{{"DISPLAY=" + desktop.display()}});
    ASSERT_GT(replacement, 0);
    // The new manager has taken over once it announces itself and lists both windows again.
    ASSERT_TRUE(eventually([&] {
        const std::string list = desktop.run({"xprop", "-root", "_NET_CLIENT_LIST"});
        return manager() != before && std::count(list.begin(), list.end(), ',') == 1;
    }));
    EXPECT_TRUE(eventually([&] { return tinted(100, 600) && near(pixel(450, 300), kRed, 2); },
                           std::chrono::milliseconds(8000)))
        << describe(pixel(100, 600)) << " " << describe(pixel(450, 300));
    ::kill(replacement, SIGTERM);
    ::waitpid(replacement, nullptr, 0);
}

// Any client may destroy any window; the tint is made again at once.
TEST_F(OverlayEndToEndTest, APanelAnotherClientDestroysIsMadeAgain) {
    whiteBehindRed();
    ASSERT_TRUE(startInFocusMode());
    const auto panels = [&] {
        std::istringstream ids(desktop.run({"xdotool", "search", "--name", "Lumenveil overlay"}));
        std::set<std::string> found;
        for (std::string id; ids >> id;) {
            found.insert(id);
        }
        return found;
    };
    const auto destroyed = panels();
    ASSERT_FALSE(destroyed.empty());
    for (const auto& id : destroyed) {
        xcb_destroy_window(c, static_cast<xcb_window_t>(std::stoul(id)));
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // New windows, and the tint on screen again.
    EXPECT_TRUE(eventually([&] {
        const auto now = panels();
        return !now.empty() &&
               std::none_of(now.begin(), now.end(),
                            [&](const std::string& id) { return destroyed.contains(id); }) &&
               tinted(100, 600) && near(pixel(450, 300), kRed, 2);
    })) << describe(pixel(100, 600));
    EXPECT_TRUE(lumenveil.isRunning());
}

// In a Wayland session X11 panels on XWayland's display would cover no native window: the
// program says which session it is in and ends, and the doctor says the same.
// A Wayland session beside the X display: an unsupported compositor is named, and a Plasma
// session whose compositor does not answer says so; neither shows anything on X.
TEST_F(OverlayEndToEndTest, AWaylandSessionIsNamedAndNothingIsShown) {
    lumenveil.writeSettings(R"({"focusModeEnabled": true})");
    const struct {
        const char* desktop;
        const char* said;
        const char* doctor;
    } cases[] = {
        {"Hyprland",
         "this is a Wayland session, and its compositor (Hyprland) is not supported yet",
         "Wayland (Hyprland): not supported yet"},
        {"KDE", "no Wayland compositor answers on WAYLAND_DISPLAY (\"wayland-9\")",
         "Wayland (KWin): no Wayland compositor answers"},
    };
    for (const auto& session : cases) {
        lumenveil.environment = {"WAYLAND_DISPLAY=wayland-9",
                                 std::string("XDG_CURRENT_DESKTOP=") + session.desktop};
        lumenveil.start();
        EXPECT_EQ(lumenveil.waitForExit(), 1) << session.desktop;
        EXPECT_NE(lumenveil.errorOutput().find(session.said), std::string::npos)
            << lumenveil.errorOutput();
        const std::string report = lumenveil.run({"--doctor"});
        EXPECT_NE(report.find(session.doctor), std::string::npos) << report;
        EXPECT_EQ(report.find("X display"), std::string::npos)
            << "the X display is not the question";
    }
}

TEST_F(OverlayEndToEndTest, SigtermRemovesEveryPanelAndExitsZero) {
    whiteBehindRed();
    lumenveil.writeSettings(R"({"focusModeEnabled": true, "blurBackgroundEnabled": true})");
    lumenveil.start();
    // Panels show while the launch sequence is still running: a SIGTERM now is held until
    // its orderly handling is installed at the end.
    ASSERT_TRUE(eventually([&] { return !near(pixel(100, 600), kWhite, 1); }));

    EXPECT_EQ(lumenveil.terminate(), 0);
    EXPECT_TRUE(eventually([&] { return near(pixel(100, 600), kWhite, 1); }))
        << describe(pixel(100, 600));
}

// The tray icon and its menu, on a desktop with a tray (or one started later).
class TrayMenuEndToEndTest : public OverlayEndToEndTest {};

TEST_F(TrayMenuEndToEndTest, TheIconOpensTheMenuWhoseItemsAndSliderWorkAndQuitEndsIt) {
    ASSERT_TRUE(desktop.startTray()) << "trayer did not start";
    whiteBehindRed();
    lumenveil.start();
    ASSERT_TRUE(openMenu()) << lumenveil.errorOutput();

    // Down past "Turn On" to "Focus mode", and choose it.
    desktop.run({"xdotool", "key", "Down", "Down", "Return"});
    EXPECT_TRUE(eventually([&] { return tinted(100, 600); })) << describe(pixel(100, 600));
    EXPECT_TRUE(eventually([&] { return !menu().has_value(); })) << "the menu closed";

    // The slider: its filled part is the one run of the highlight colour in the menu.
    ASSERT_TRUE(openMenu());
    const Box m = *menu();
    int grooveY = -1, grooveLeft = -1, grooveRight = -1;
    for (int y = m.y; y < m.y + m.height && grooveY < 0; ++y) {
        const Screenshot row(c, m.x, y, m.width, 1);
        std::vector<int> blue;
        for (int x = m.x; x < m.x + m.width; ++x) {
            const Rgb p = row.at(x, y);
            if (p.blue > 150 && p.red < 110 && p.blue - p.red > 80) {
                blue.push_back(x);
            }
        }
        // A run as long as a fifth of the slider, not a stray pixel of a glyph.
        if (blue.size() >= 40) {
            grooveY = y;
            grooveLeft = blue.front();
            grooveRight = blue.back();
        }
    }
    ASSERT_GE(grooveY, 0) << "no slider in the menu";
    // The filled part ends at 45 %: the handle is just past it. Drag it to the far right.
    const int handleX = grooveRight + 6;
    desktop.run({"xdotool", "mousemove", std::to_string(handleX), std::to_string(grooveY + 2),
                 "mousedown", "1", "mousemove", std::to_string(m.x + m.width - 30),
                 std::to_string(grooveY + 2), "mousemove", std::to_string(m.x + m.width - 2),
                 std::to_string(grooveY + 2), "mouseup", "1"});
    EXPECT_TRUE(eventually([&] { return storedStrength() > 0.9; }))
        << lumenveil.settingsText() << " groove at " << grooveY << " from " << grooveLeft << " to "
        << grooveRight << " in " << m.x << "," << m.y << " " << m.width << "x" << m.height;
    // Dim background came on for the preview, at the new strength: white goes nearly black,
    // and the menu stays open above the panels.
    EXPECT_TRUE(eventually([&] { return pixel(100, 600).red < 40; })) << describe(pixel(100, 600));
    EXPECT_TRUE(menu().has_value());

    // The menu's own keys: Quit Lumenveil is Ctrl+Q.
    desktop.run({"xdotool", "key", "ctrl+q"});
    EXPECT_EQ(lumenveil.waitForExit(), 0) << lumenveil.errorOutput();
    EXPECT_TRUE(eventually([&] { return near(pixel(100, 600), kWhite, 1); }))
        << describe(pixel(100, 600));
}

TEST_F(TrayMenuEndToEndTest, WithoutATrayItSaysSoOnceTheShortcutsWorkAndALaterTrayGetsTheIcon) {
    whiteBehindRed();
    lumenveil.start();
    EXPECT_TRUE(eventually([&] {
        return lumenveil.errorOutput().find("no system tray") != std::string::npos;
    })) << lumenveil.errorOutput();
    // Turn All Off's shortcut reaches the menu's controller, which exists without a tray.
    desktop.run({"xdotool", "key", "ctrl+alt+0"});
    EXPECT_TRUE(eventually([&] {
        return lumenveil.settingsText().find("allOffSnapshot") != std::string::npos;
    })) << lumenveil.settingsText();

    ASSERT_TRUE(desktop.startTray());
    EXPECT_TRUE(eventually([&] { return icon().has_value(); }, std::chrono::milliseconds(8000)));
    const std::string said = lumenveil.errorOutput();
    EXPECT_EQ(said.find("no system tray"), said.rfind("no system tray")) << "said once: " << said;
}

// The settings window, reached by starting the program a second time.
class SettingsWindowEndToEndTest : public OverlayEndToEndTest {};

TEST_F(SettingsWindowEndToEndTest, ASecondStartShowsTheWindowWhoseSliderPreviewsFocusMode) {
    whiteBehindRed();
    lumenveil.start({"--settings-tab=focus"});
    ASSERT_TRUE(eventually([&] { return desktop.selectionOwned("_LUMENVEIL_S0"); }));
    // The tab named does not open the window by itself.
    ASSERT_TRUE(
        throughout([&] { return !settingsWindow().has_value(); }, std::chrono::milliseconds(1500)));

    LumenveilProcess second(desktop);
    second.start();
    EXPECT_EQ(second.waitForExit(), 0) << second.errorOutput();
    ASSERT_TRUE(eventually([&] { return settingsWindow().has_value(); }));
    EXPECT_TRUE(lumenveil.isRunning());

    // The Focus page's strength slider: its filled part is the one long run of the highlight
    // colour in the window. Drag its handle to the far right.
    const Box w = *settingsWindow();
    int grooveY = -1, grooveRight = -1;
    ASSERT_TRUE(eventually([&] {
        for (int y = w.y; y < w.y + w.height && grooveY < 0; ++y) {
            const Screenshot row(c, w.x, y, w.width, 1);
            int count = 0, last = -1;
            for (int x = w.x; x < w.x + w.width; ++x) {
                const Rgb p = row.at(x, y);
                if (p.blue > 150 && p.red < 110 && p.blue - p.red > 80) {
                    ++count;
                    last = x;
                }
            }
            if (count >= 40) {
                grooveY = y;
                grooveRight = last;
            }
        }
        return grooveY >= 0;
    })) << "no slider in the window";
    desktop.run({"xdotool", "mousemove", std::to_string(grooveRight + 6),
                 std::to_string(grooveY + 2), "mousedown", "1", "mousemove",
                 std::to_string(w.x + w.width - 40), std::to_string(grooveY + 2), "mousemove",
                 std::to_string(w.x + w.width - 2), std::to_string(grooveY + 2), "mouseup", "1"});
    // Focus mode came on, at the new strength: the desktop darker than at 0.45.
    EXPECT_TRUE(eventually([&] {
        return lumenveil.settingsText().find(R"("focusModeEnabled": true)") != std::string::npos;
    })) << lumenveil.settingsText();
    EXPECT_TRUE(eventually([&] { return pixel(100, 740).red < kTintedWhite.red - 40; }))
        << describe(pixel(100, 740));
    // The settings window itself stays untinted: its background is the light grey of the
    // window's bottom margin.
    EXPECT_GT(pixel(w.x + w.width / 2, w.y + w.height - 3).red, 200)
        << describe(pixel(w.x + w.width / 2, w.y + w.height - 3));
}

TEST_F(SettingsWindowEndToEndTest, InTheBackgroundUntilAskedForThenLaunchAtLoginWritesTheEntry) {
    whiteBehindRed();
    lumenveil.start({"--settings-in-background"});
    ASSERT_TRUE(eventually([&] { return settingsWindow().has_value(); }));
    const Box w = *settingsWindow();
    // Behind the white window that covers the desktop.
    EXPECT_TRUE(throughout([&] { return near(pixel(w.x + 40, w.y + w.height / 2), kWhite, 0); },
                           std::chrono::milliseconds(500)));
    LumenveilProcess second(desktop);
    second.start();
    EXPECT_EQ(second.waitForExit(), 0);
    ASSERT_TRUE(eventually([&] { return !near(pixel(w.x + 40, w.y + w.height / 2), kWhite, 0); }))
        << "the window never came to the front";
    // The General page is first; its first control is the switch, whose box is the first white
    // square near the window's top left.
    int boxX = -1, boxY = -1;
    for (int y = w.y + 30; y < w.y + 140 && boxY < 0; ++y) {
        const Screenshot row(c, w.x, y, 80, 1);
        for (int x = w.x + 10; x < w.x + 80 && boxY < 0; ++x) {
            const Rgb p = row.at(x, y);
            if (p.red >= 250 && p.green >= 250 && p.blue >= 250) {
                boxX = x;
                boxY = y;
            }
        }
    }
    ASSERT_GE(boxY, 0) << "no switch on the General page";
    desktop.run(
        {"xdotool", "mousemove", std::to_string(boxX + 5), std::to_string(boxY + 5), "click", "1"});
    const auto entry = lumenveil.home() + "/config/autostart/lumenveil.desktop";
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(entry); })) << entry;
}

TEST_F(SettingsWindowEndToEndTest, ARecordedShortcutWorksAtOnceAndAHeldOneIsRefused) {
    whiteBehindRed();
    lumenveil.start({"--settings-tab=shortcuts"});
    ASSERT_TRUE(eventually([&] { return desktop.selectionOwned("_LUMENVEIL_S0"); }));
    LumenveilProcess second(desktop);
    second.start();
    ASSERT_EQ(second.waitForExit(), 0);
    ASSERT_TRUE(eventually([&] { return settingsWindow().has_value(); }));
    const Box w = *settingsWindow();
    // The recorders sit in one column, a row apart; "Toggle Focus mode" is the third.
    const int recorderX = w.x + 234;
    const auto rowY = [&](int row) { return w.y + 85 + 28 * row; };

    desktop.run(
        {"xdotool", "mousemove", std::to_string(recorderX), std::to_string(rowY(2)), "click", "1"});
    desktop.run({"xdotool", "key", "ctrl+alt+g"});
    // Stored as the component stores shortcuts: G is Carbon key 5.
    const std::string recorded = R"("shortcut.toggleFocusMode": "{\"carbonKeyCode\":5,)";
    EXPECT_TRUE(eventually([&] {
        return lumenveil.settingsText().find(recorded) != std::string::npos;
    })) << lumenveil.settingsText();
    // Closed, the window is gone; the new combination works everywhere.
    desktop.run({"xdotool", "key", "alt+F4"});
    ASSERT_TRUE(eventually([&] { return !settingsWindow().has_value(); }));
    desktop.run({"xdotool", "key", "ctrl+alt+g"});
    EXPECT_TRUE(eventually([&] { return tinted(100, 600); })) << describe(pixel(100, 600));

    // Another program holds Control-Alt-H: recording it for dimming is refused.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_grab_key(c, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, 43, XCB_GRAB_MODE_ASYNC,
                 XCB_GRAB_MODE_ASYNC);
    xcb_flush(c);
    LumenveilProcess third(desktop);
    third.start();
    ASSERT_EQ(third.waitForExit(), 0);
    ASSERT_TRUE(eventually([&] { return settingsWindow().has_value(); }));
    desktop.run(
        {"xdotool", "mousemove", std::to_string(recorderX), std::to_string(rowY(1)), "click", "1"});
    desktop.run({"xdotool", "key", "ctrl+alt+h"});
    // The old shortcut stays and still works.
    desktop.run({"xdotool", "key", "Escape"});
    EXPECT_TRUE(throughout(
        [&] {
            const std::string kept = R"("shortcut.toggleDimming": "{\"carbonKeyCode\":2,)";
            return lumenveil.settingsText().find(kept) != std::string::npos;
        },
        std::chrono::milliseconds(800)))
        << lumenveil.settingsText();
    desktop.run({"xdotool", "key", "ctrl+alt+d"});
    EXPECT_TRUE(eventually([&] {
        return lumenveil.settingsText().find(R"("dimmingEnabled": true)") != std::string::npos;
    })) << lumenveil.settingsText();
}

// A combination another client holds: the probe gives its status, and the program and the
// doctor name its keys as a person reads them.
TEST_F(OverlayEndToEndTest, ACombinationAnotherClientHoldsIsReportedAndNamed) {
    // Control-Alt-F (X key code 41 on the virtual keyboard), held by this test's connection.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_grab_key(c, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, 41, XCB_GRAB_MODE_ASYNC,
                 XCB_GRAB_MODE_ASYNC);
    xcb_flush(c);
    const std::string out = lumenveil.run({"--hotkey-registration-probe"});
    EXPECT_NE(out.find("CARBON_HOTKEY_PROBE key=3 modifiers=6144 status=-9878\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("CARBON_HOTKEY_PROBE key=2 modifiers=6144 status=0\n"), std::string::npos)
        << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 10) << out;
    EXPECT_FALSE(std::filesystem::exists(lumenveil.home() + "/config/lumenveil/settings.json"))
        << "a probe in a fresh home leaves no settings file";

    const std::string doctor = lumenveil.run({"--doctor"});
    EXPECT_NE(doctor.find("1 of 10 combinations are taken by another program: Ctrl+Alt+F"),
              std::string::npos)
        << doctor;
    lumenveil.start();
    const std::string line = "lumenveil: Ctrl+Alt+F is taken by another program: record another "
                             "shortcut in Settings → Shortcuts\n";
    EXPECT_TRUE(eventually([&] { return lumenveil.errorOutput().find(line) != std::string::npos; }))
        << lumenveil.errorOutput();
}

TEST_F(OverlayEndToEndTest, TheDoctorPassesOnAFullDesktop) {
    const auto report =
        nlohmann::json::parse(lumenveil.run({"--doctor", "--json"}), nullptr, false);
    ASSERT_TRUE(report.is_object());
    EXPECT_TRUE(report["ok"].get<bool>()) << report.dump(2);
}

// The X11 checks under each window manager and its usual compositor (those sway shares are in
// the table of every desktop): Cover desktop, the blur, windows kept above, the program's own
// windows above the tint and the window manager's menus.
class DesktopsEndToEndTest : public OverlayEndToEndTest,
                             public ::testing::WithParamInterface<WindowManager> {
protected:
    DesktopsEndToEndTest()
        : OverlayEndToEndTest(DesktopOptions{1024, 768, false, true, true, GetParam()}) {}

    void SetUp() override {
        if (!desktop.isRunning()) {
            GTEST_SKIP() << nameOf(GetParam())
                         << " (or its compositor) cannot start here: " << desktop.whyNotRunning();
        }
        OverlayEndToEndTest::SetUp();
    }

    // Two windows side by side; tiling managers lay them out their own way.
    void twoWindows() {
        window(20, 120, 440, 400, kWhite, "Left");
        window(540, 120, 440, 400, kBlue, "Right");
    }
    Rgb centreOf(const SolidWindow& w) {
        const auto f = w.frame();
        return pixel(f.x + f.width / 2, f.y + f.height / 2);
    }
    // Focus mode shows over the two windows: one of them is tinted.
    bool focusModeShows() {
        return eventually([&] {
            return near(centreOf(*windows[0]), underFocusTint(kWhite), 6) ||
                   near(centreOf(*windows[1]), underFocusTint(kBlue), 6);
        });
    }
    // A panel of the program is mapped and fully faded in to its opacity: by default the
    // default strength (0.45).
    bool aPanelShows(const std::string& opacity = "1932735283") {
        return aPanelIsAt(opacity, true);
    }
    // A panel window has that opacity, and is mapped when asked for.
    bool aPanelIsAt(const std::string& opacity = "1932735283", bool viewable = false) {
        std::istringstream ids(desktop.run({"xdotool", "search", "--name", "Lumenveil overlay"}));
        for (std::string id; ids >> id;) {
            if ((!viewable ||
                 desktop.run({"xwininfo", "-id", id}).find("IsViewable") != std::string::npos) &&
                desktop.run({"xprop", "-id", id, "_NET_WM_WINDOW_OPACITY"}).find("= " + opacity) !=
                    std::string::npos) {
                return true;
            }
        }
        return false;
    }
    void click(const SolidWindow& w) {
        const auto f = w.frame();
        desktop.run({"xdotool", "mousemove", std::to_string(f.x + f.width / 2),
                     std::to_string(f.y + f.height / 2), "click", "1"});
    }
};

// A file manager's desktop window that opens after the program is covered all the same.
TEST_P(DesktopsEndToEndTest, CoverDesktopHidesALaterDesktopWindowAndNoOther) {
    if (GetParam() == WindowManager::i3) {
        GTEST_SKIP() << "i3 tiles a desktop-type window as any other";
    }
    SolidWindow& red = window(300, 200, 300, 200, kRed, "Red");
    lumenveil.writeSettings(R"({"desktopCoverEnabled": true})");
    lumenveil.start();
    ASSERT_TRUE(eventually([&] { return aPanelShows(); })) << nameOf(GetParam());
    // Not waited for as window() does: its centre lies under the red window and the cover.
    windows.push_back(std::make_unique<SolidWindow>(c, 0, 0, 1024, 768, Rgb{200, 200, 200},
                                                    "Desktop", SolidWindow::Kind::desktop));
    // The desktop window may take the focus as it maps; the cover hides while it has it.
    ASSERT_TRUE(eventually([&] { return windows.back()->frame().width > 0; }));
    click(red);
    // The cover colour 1C1C1E at the light strength of 0.45 over the desktop's grey.
    EXPECT_TRUE(eventually([&] {
        return near(pixel(900, 700), Rgb{123, 123, 123}, 4);
    })) << nameOf(GetParam())
        << ": " << describe(pixel(900, 700));
    EXPECT_TRUE(near(pixel(450, 300), kRed, 2)) << describe(pixel(450, 300));
}

// A busy machine may hold the compositor up while the program starts: it takes the panels in
// only after they were made, shown and faded in. Once it catches up, the tint has its strength;
// the screen is never blacked out around the sharp window.
TEST_P(DesktopsEndToEndTest, FocusModeHasItsStrengthWhenTheCompositorCatchesUpLate) {
    twoWindows();
    lumenveil.writeSettings(R"({"focusModeEnabled": true})");
    ASSERT_TRUE(desktop.holdCompositor(true));
    lumenveil.start();
    // The fade is over (a panel's opacity is the strength's) while the compositor is held.
    const bool fadedIn = eventually([&] { return aPanelIsAt(); });
    // marco counts a window it has not taken in fully opaque: the program shows nothing until
    // it has, and says so when that takes long.
    const bool startsOpaque =
        GetParam() == WindowManager::marco || GetParam() == WindowManager::mate;
    const bool saidSo = !startsOpaque || eventually([&] {
        return lumenveil.errorOutput().find("has not taken the overlay in yet") !=
               std::string::npos;
    });
    desktop.holdCompositor(false);
    ASSERT_TRUE(fadedIn) << nameOf(GetParam()) << ": " << lumenveil.errorOutput();
    EXPECT_TRUE(saidSo) << nameOf(GetParam()) << ": " << lumenveil.errorOutput();
    // The Focus panel's colour at full opacity, as a compositor that missed its opacity paints it.
    const Rgb opaquePanel{18, 18, 20};
    bool blackedOut = false;
    EXPECT_TRUE(eventually([&] {
        const Rgb white = centreOf(*windows[0]);
        const Rgb blue = centreOf(*windows[1]);
        blackedOut = blackedOut || near(white, opaquePanel, 2) || near(blue, opaquePanel, 2);
        return near(white, underFocusTint(kWhite), 6) || near(blue, underFocusTint(kBlue), 6);
    })) << nameOf(GetParam())
        << ": white " << describe(centreOf(*windows[0])) << ", blue "
        << describe(centreOf(*windows[1]));
    EXPECT_FALSE(blackedOut) << nameOf(GetParam()) << ": a window showed the opaque panel";
}

TEST_P(DesktopsEndToEndTest, BlurBackgroundSparesTheActiveWindow) {
    twoWindows();
    lumenveil.writeSettings(R"({"blurBackgroundEnabled": true})");
    lumenveil.start();
    SolidWindow& left = *windows[0];
    SolidWindow& right = *windows[1];
    click(right);
    // Tiled side by side (i3), the neighbour counts as part of the work and stays sharp too.
    const bool tiled = GetParam() == WindowManager::i3;
    EXPECT_TRUE(eventually([&] {
        return near(centreOf(right), kBlue, 2) && near(centreOf(left), kWhite, 20) == tiled;
    })) << nameOf(GetParam())
        << ": active " << describe(centreOf(right)) << ", other " << describe(centreOf(left));
}

TEST_P(DesktopsEndToEndTest, AnAlwaysOnTopWindowOverTheActiveOneIsTintedAndAboveTheBorder) {
    if (GetParam() == WindowManager::i3) {
        GTEST_SKIP() << "i3 tiles windows side by side: none lies over another";
    }
    SolidWindow& active = window(60, 80, 600, 420, kWhite, "Active");
    const Rgb green{40, 160, 60};
    window(480, 320, 320, 240, green, "On top", SolidWindow::Kind::above);
    lumenveil.writeSettings(
        R"({"focusModeEnabled": true, "activeWindowBorderEnabled": true,
            "activeWindowBorderColor": "FF00FFFF", "activeWindowBorderWidth": 4})");
    lumenveil.start();
    const auto f = active.frame();
    desktop.run({"xdotool", "mousemove", std::to_string(f.x + 100), std::to_string(f.y + 100),
                 "click", "1"});
    // Over the sharp window, the window on top is tinted as any window in front would be.
    EXPECT_TRUE(eventually([&] {
        return near(pixel(f.x + 100, f.y + 100), kWhite, 2) &&
               near(pixel(f.x + f.width - 40, f.y + f.height - 40), underFocusTint(green), 6);
    })) << nameOf(GetParam())
        << ": active " << describe(pixel(f.x + 100, f.y + 100)) << ", on top "
        << describe(pixel(f.x + f.width - 40, f.y + f.height - 40));
    // The border runs under it: along the active frame's right edge, inside the window on top,
    // no border colour shows.
    EXPECT_TRUE(near(pixel(f.x + f.width - 2, f.y + 40), Rgb{255, 0, 255}, 2))
        << "the border shows where nothing covers it: "
        << describe(pixel(f.x + f.width - 2, f.y + 40));
    EXPECT_FALSE(near(pixel(f.x + f.width - 2, f.y + f.height - 40), Rgb{255, 0, 255}, 40))
        << describe(pixel(f.x + f.width - 2, f.y + f.height - 40));
}

// The program's own menu opens above every panel, untinted, whatever the window manager; its
// background is the same light grey with the effects on as off.
TEST_P(DesktopsEndToEndTest, TheTrayMenuShowsAboveTheTint) {
    ASSERT_TRUE(desktop.startTray()) << "trayer did not start";
    twoWindows();
    lumenveil.start();
    ASSERT_TRUE(openMenu());
    const Box m = *menu();
    // Right of the items' text, left of the shortcuts: plain menu background.
    const auto backgroundAt = [&] { return pixel(m.x + m.width / 2, m.y + m.height - 6); };
    const Rgb plain = backgroundAt();
    desktop.run({"xdotool", "key", "Escape"});
    ASSERT_TRUE(eventually([&] { return !menu().has_value(); }));
    // The open menu held the shortcuts back; they are grabbed again once it has closed.
    ASSERT_TRUE(eventually(
        [&] { return grabbedElsewhere(c, 33 + 8, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1); }));

    desktop.run({"xdotool", "key", "ctrl+alt+f"});
    ASSERT_TRUE(focusModeShows());
    ASSERT_TRUE(openMenu());
    EXPECT_TRUE(eventually([&] { return near(backgroundAt(), plain, 2); }))
        << describe(backgroundAt()) << " was " << describe(plain);
}

// The settings window stays above the tint too, whatever the window manager does with a window
// that asks to be kept above.
TEST_P(DesktopsEndToEndTest, TheSettingsWindowShowsAboveTheTint) {
    twoWindows();
    lumenveil.writeSettings(R"({"focusModeEnabled": true})");
    lumenveil.start();
    ASSERT_TRUE(focusModeShows());
    LumenveilProcess second(desktop);
    second.start();
    ASSERT_EQ(second.waitForExit(), 0);
    ASSERT_TRUE(eventually([&] { return settingsWindow().has_value(); }));
    // The left margin of the page: the window's own light grey, not tinted.
    const auto margin = [&] {
        const Box w = settingsWindow().value_or(Box{});
        return pixel(w.x + 4, w.y + w.height / 2);
    };
    EXPECT_TRUE(eventually([&] { return margin().red > 200; }))
        << nameOf(GetParam()) << ": " << describe(margin());
}

// The doctor names the compositor (by the window manager where its selection window has no
// name) and says how the bottom panels are kept under the windows here.
TEST_P(DesktopsEndToEndTest, TheDoctorNamesTheCompositorAndTheBottomPanelRule) {
    const std::string report = lumenveil.run({"--doctor"});
    EXPECT_NE(report.find("compositing manager: "), std::string::npos) << report;
    EXPECT_EQ(report.find("one without a name"), std::string::npos) << report;
    const bool managed = GetParam() == WindowManager::kwin ||
                         GetParam() == WindowManager::metacity ||
                         GetParam() == WindowManager::mutter || GetParam() == WindowManager::muffin;
    EXPECT_NE(report.find(managed ? "desktop-type windows it keeps below the others"
                                  : "lie at the bottom of the X stacking"),
              std::string::npos)
        << report;
}

TEST_P(DesktopsEndToEndTest, TheWindowManagersOwnMenuAndToolbarKeepTheirLooks) {
    if (GetParam() != WindowManager::fluxbox) {
        GTEST_SKIP() << nameOf(GetParam()) << " shows no menu or toolbar of its own here";
    }
    twoWindows();
    // fluxbox's toolbar along the bottom edge, and its root menu, opened by a right click on
    // the desktop: sampled before the program runs, once the menu has shown.
    const Rgb desktopColour = pixel(840, 120);
    desktop.run({"xdotool", "mousemove", "900", "100", "click", "3"});
    ASSERT_TRUE(eventually([&] { return !near(pixel(840, 120), desktopColour, 2); }))
        << "the root menu never opened";
    const Rgb menu = pixel(840, 120);
    // A loaded machine may open the menu before it takes the keyboard: Escape until it closes.
    ASSERT_TRUE(eventually([&] {
        if (near(pixel(840, 120), desktopColour, 2)) {
            return true;
        }
        desktop.run({"xdotool", "key", "Escape"});
        return false;
    })) << "the root menu never closed";
    // The toolbar once fluxbox has drawn it for good (a loaded machine draws it late): the same
    // at every look for 300 ms.
    Rgb toolbar;
    ASSERT_TRUE(eventually([&] {
        toolbar = pixel(512, 760);
        return throughout([&] { return near(pixel(512, 760), toolbar, 0); }, 300ms);
    }));

    lumenveil.writeSettings(R"({"focusModeEnabled": true})");
    lumenveil.start();
    ASSERT_TRUE(focusModeShows());
    EXPECT_TRUE(eventually([&] { return near(pixel(512, 760), toolbar, 2); }))
        << describe(pixel(512, 760)) << " was " << describe(toolbar);
    desktop.run({"xdotool", "mousemove", "900", "100", "click", "3"});
    EXPECT_TRUE(eventually([&] { return near(pixel(840, 120), menu, 2); }))
        << describe(pixel(840, 120)) << " was " << describe(menu);
}

INSTANTIATE_TEST_SUITE_P(Managers, DesktopsEndToEndTest,
                         ::testing::Values(WindowManager::openbox, WindowManager::i3,
                                           WindowManager::fluxbox, WindowManager::xfwm4,
                                           WindowManager::kwin, WindowManager::metacity,
                                           WindowManager::marco, WindowManager::mutter,
                                           WindowManager::muffin, WindowManager::mate,
                                           WindowManager::xfce),
                         [](const auto& manager) { return std::string(nameOf(manager.param)); });

// Full-screen and always-on-top windows kept sharp, on window managers that honour those
// states as EWMH describes them. The settings file is rewritten while the program runs, as the
// Focus tab's switches would write it.
class KeptWindowsEndToEndTest : public DesktopsEndToEndTest {
protected:
    void startFocusMode(bool fullScreen, bool alwaysOnTop) {
        lumenveil.writeSettings(keeping(fullScreen, alwaysOnTop));
        lumenveil.start();
    }
    void keep(bool fullScreen, bool alwaysOnTop) {
        lumenveil.writeSettings(keeping(fullScreen, alwaysOnTop));
    }
    void clickAt(int x, int y) {
        desktop.run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    }

private:
    static std::string keeping(bool fullScreen, bool alwaysOnTop) {
        return std::string(R"({"focusModeEnabled": true, "keepFullScreenSharp": )") +
               (fullScreen ? "true" : "false") + R"(, "keepAlwaysOnTopSharp": )" +
               (alwaysOnTop ? "true" : "false") + "}";
    }
};

// A player full screen behind the window being worked in (mapped after it, so on top and
// active): untinted with the switch on, tinted like any other window with it off.
TEST_P(KeptWindowsEndToEndTest, AFullScreenWindowStaysSharpWhileTheSwitchIsOn) {
    const Rgb green{40, 160, 60};
    window(0, 0, 1024, 768, green, "Player", SolidWindow::Kind::fullScreen);
    SolidWindow& active = window(300, 200, 400, 300, kBlue, "Active");
    startFocusMode(true, false);
    const auto f = active.frame();
    clickAt(f.x + f.width / 2, f.y + f.height / 2);
    EXPECT_TRUE(eventually([&] {
        return near(centreOf(active), kBlue, 2) && near(pixel(60, 700), green, 2);
    })) << nameOf(GetParam())
        << ": active " << describe(centreOf(active)) << ", player " << describe(pixel(60, 700))
        << "\n"
        << lumenveil.errorOutput();
    keep(false, false);
    EXPECT_TRUE(eventually([&] {
        return near(centreOf(active), kBlue, 2) && near(pixel(60, 700), underFocusTint(green), 6);
    })) << "switched off: player "
        << describe(pixel(60, 700));
}

// A picture-in-picture window kept above, half over the active window: with the switch on it is
// sharp over the active window and beside it, the active window keeps its hole and its border
// (which runs under the window on top), and the strength keys still step the tint of the rest.
TEST_P(KeptWindowsEndToEndTest, AnAlwaysOnTopWindowStaysSharpOverTheActiveOneAndBesideIt) {
    window(0, 0, 1024, 768, kWhite, "Behind");
    SolidWindow& active = window(60, 80, 600, 420, kBlue, "Active");
    const Rgb green{40, 160, 60};
    SolidWindow& onTop = window(480, 320, 320, 240, green, "On top", SolidWindow::Kind::above);
    lumenveil.writeSettings(
        R"({"focusModeEnabled": true, "keepAlwaysOnTopSharp": true,
            "activeWindowBorderEnabled": true, "activeWindowBorderColor": "FF00FFFF",
            "activeWindowBorderWidth": 4})");
    lumenveil.start();
    const auto f = active.frame();
    const auto t = onTop.frame();
    clickAt(f.x + 100, f.y + 100);
    const auto overActive = [&] { return pixel(t.x + 40, t.y + 40); };
    const auto beside = [&] { return pixel(t.x + t.width - 40, t.y + t.height - 40); };
    EXPECT_TRUE(eventually([&] {
        return near(pixel(f.x + 100, f.y + 100), kBlue, 2) && near(overActive(), green, 2) &&
               near(beside(), green, 2) && near(pixel(900, 80), kTintedWhite, 6);
    })) << nameOf(GetParam())
        << ": active " << describe(pixel(f.x + 100, f.y + 100)) << ", on top over it "
        << describe(overActive()) << ", beside it " << describe(beside()) << ", behind "
        << describe(pixel(900, 80));
    EXPECT_TRUE(near(pixel(f.x + f.width - 2, f.y + 40), Rgb{255, 0, 255}, 2))
        << "the border stays on the active window: "
        << describe(pixel(f.x + f.width - 2, f.y + 40));
    EXPECT_FALSE(near(pixel(f.x + f.width - 2, t.y + 40), Rgb{255, 0, 255}, 40))
        << "and under the window on top: " << describe(pixel(f.x + f.width - 2, t.y + 40));
    // Control-Option-+ raises the strength a step (to 0.5); the kept window stays sharp.
    const Rgb before = pixel(900, 80);
    desktop.run({"xdotool", "key", "ctrl+alt+shift+equal"});
    EXPECT_TRUE(eventually([&] { return pixel(900, 80).red < before.red - 4; }))
        << "the tint did not deepen: " << describe(pixel(900, 80));
    EXPECT_TRUE(near(beside(), green, 2)) << describe(beside());
    keep(false, false);
    EXPECT_TRUE(eventually([&] { return !near(beside(), green, 6); }))
        << "switched off, it is tinted beside the active window: " << describe(beside());
}

INSTANTIATE_TEST_SUITE_P(Managers, KeptWindowsEndToEndTest,
                         ::testing::Values(WindowManager::openbox, WindowManager::xfwm4),
                         [](const auto& manager) { return std::string(nameOf(manager.param)); });

// Hours of use in minutes: windows open, close, move and take the focus at random under Focus
// mode, Blur background and the border, while the compositor and the window manager are
// restarted now and then. The program's memory, descriptors and X resources end where they were
// once it had settled. Two minutes here; make soak runs it for half an hour.
class SoakTest : public OverlayEndToEndTest {
protected:
    struct Use {
        long residentKiB = 0;
        int descriptors = 0;
        long xResources = 0;
    };

    Use measure() {
        Use use;
        std::ifstream status("/proc/" + std::to_string(lumenveil.pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) {
                use.residentKiB = std::atol(line.c_str() + 6);
            }
        }
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(
                 "/proc/" + std::to_string(lumenveil.pid()) + "/fd")) {
            ++use.descriptors;
        }
        use.xResources = xResourcesOfTheProgram();
        return use;
    }

    // Every resource the X server keeps for the program's connections, found by its process.
    // Asked on a connection of its own: the test's connection has taken half an hour of events
    // by then.
    long xResourcesOfTheProgram() {
        xcb_connection_t* asking = desktop.connect();
        const long total = xResourcesOf(asking);
        if (total < 0) {
            std::printf("soak: no connection of pid %d found (the test's connection's error: %d)\n",
                        lumenveil.pid(), xcb_connection_has_error(c));
        }
        xcb_disconnect(asking);
        return total;
    }
    long xResourcesOf(xcb_connection_t* server) {
        std::vector<std::uint32_t> bases;
        auto* clients = xcb_res_query_clients_reply(server, xcb_res_query_clients(server), nullptr);
        if (clients) {
            for (auto it = xcb_res_query_clients_clients_iterator(clients); it.rem;
                 xcb_res_client_next(&it)) {
                const xcb_res_client_id_spec_t spec{it.data->resource_base,
                                                    XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
                auto* ids = xcb_res_query_client_ids_reply(
                    server, xcb_res_query_client_ids(server, 1, &spec), nullptr);
                if (ids) {
                    for (auto id = xcb_res_query_client_ids_ids_iterator(ids); id.rem;
                         xcb_res_client_id_value_next(&id)) {
                        if (xcb_res_client_id_value_value_length(id.data) >= 1 &&
                            static_cast<pid_t>(*xcb_res_client_id_value_value(id.data)) ==
                                lumenveil.pid()) {
                            bases.push_back(it.data->resource_base);
                        }
                    }
                    std::free(ids);
                }
            }
            std::free(clients);
        }
        long total = bases.empty() ? -1 : 0;
        for (const std::uint32_t base : bases) {
            auto* resources = xcb_res_query_client_resources_reply(
                server, xcb_res_query_client_resources(server, base), nullptr);
            if (resources) {
                for (auto r = xcb_res_query_client_resources_types_iterator(resources); r.rem;
                     xcb_res_type_next(&r)) {
                    total += r.data->count;
                }
                std::free(resources);
            }
        }
        return total;
    }

    static int seconds() {
        const char* text = std::getenv("LUMENVEIL_SOAK_SECONDS");
        return text && std::atoi(text) > 0 ? std::atoi(text) : 120;
    }
};

TEST_F(SoakTest, MemoryDescriptorsAndXResourcesStayFlat) {
    std::mt19937 random(20261216);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    whiteBehindRed();
    lumenveil.writeSettings(
        R"({"focusModeEnabled": true, "blurBackgroundEnabled": true,
            "activeWindowBorderEnabled": true, "fadeDuration": 0.1})");
    lumenveil.start();
    ASSERT_TRUE(eventually([&] { return xResourcesOfTheProgram() > 0; }));

    const auto start = std::chrono::steady_clock::now();
    const auto total = std::chrono::seconds(seconds());
    const auto settleAfter = std::min<std::chrono::seconds>(total / 6, std::chrono::seconds(60));
    std::optional<Use> settled;
    auto nextRestart = start + std::chrono::seconds(20);
    bool restartCompositor = true;
    pid_t manager = -1;
    int actions = 0;
    while (std::chrono::steady_clock::now() - start < total) {
        const int action = pick(0, 9);
        if (action < 2 && windows.size() < 12) {
            windows.push_back(std::make_unique<SolidWindow>(
                c, pick(0, 700), pick(0, 500), pick(80, 400), pick(60, 300),
                Rgb{pick(0, 255), pick(0, 255), pick(0, 255)}, "Soak"));
        } else if (action < 4 && windows.size() > 2) {
            windows.erase(windows.begin() + pick(2, static_cast<int>(windows.size()) - 1));
        } else if (action < 7) {
            const auto& w =
                *windows[static_cast<std::size_t>(pick(0, static_cast<int>(windows.size()) - 1))];
            desktop.run({"xdotool", "windowmove", std::to_string(w.id()),
                         std::to_string(pick(0, 700)), std::to_string(pick(0, 500))});
        } else {
            const auto f =
                windows[static_cast<std::size_t>(pick(0, static_cast<int>(windows.size()) - 1))]
                    ->frame();
            click(f.x + f.width / 2, f.y + std::min(f.height / 2, 40));
        }
        ++actions;
        if (std::chrono::steady_clock::now() >= nextRestart) {
            nextRestart += std::chrono::seconds(20);
            if (restartCompositor) {
                ::kill(desktop.compositorPid(), SIGTERM);
                ::waitpid(desktop.compositorPid(), nullptr, 0);
                ASSERT_TRUE(desktop.startCompositor());
            } else {
                const pid_t previous = manager;
                manager = spawnProgram({"openbox", "--replace", "--sm-disable"},
                                       SpawnOptions{{"DISPLAY=" + desktop.display()}});
                if (previous > 0) {
                    ::waitpid(previous, nullptr, 0);
                }
            }
            restartCompositor = !restartCompositor;
        }
        if (!settled && std::chrono::steady_clock::now() - start >= settleAfter) {
            settled = measure();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pick(20, 150)));
    }
    ASSERT_TRUE(lumenveil.isRunning());
    // Back to the first two windows, the front one clicked, and the fades done.
    windows.resize(2);
    click(450, 300);
    ASSERT_TRUE(settled.has_value());
    std::optional<Use> last;
    const bool flat = eventually(
        [&] {
            last = measure();
            return last->descriptors <= settled->descriptors && last->xResources > 0 &&
                   last->xResources <= settled->xResources &&
                   last->residentKiB <= settled->residentKiB + 8 * 1024;
        },
        std::chrono::milliseconds(8000));
    std::printf("soak: %d actions in %d s; resident %ld -> %ld KiB, descriptors %d -> %d, X "
                "resources %ld -> %ld\n",
                actions, seconds(), settled->residentKiB, last->residentKiB, settled->descriptors,
                last->descriptors, settled->xResources, last->xResources);
    EXPECT_TRUE(flat);
    if (manager > 0) {
        ::kill(manager, SIGTERM);
        ::waitpid(manager, nullptr, 0);
    }
}

class WithoutCompositorTest : public OverlayEndToEndTest {
protected:
    WithoutCompositorTest()
        : OverlayEndToEndTest(DesktopOptions{1024, 768, false, false}) {}
};

TEST_F(WithoutCompositorTest, NoPanelIsShownUntilOneRunsAndStandardErrorSaysWhy) {
    whiteBehindRed();
    lumenveil.writeSettings(R"({"focusModeEnabled": true})");
    lumenveil.start();
    EXPECT_TRUE(eventually([&] {
        return lumenveil.errorOutput().find("no compositing manager") != std::string::npos;
    })) << lumenveil.errorOutput();
    EXPECT_TRUE(throughout([&] { return near(pixel(100, 600), kWhite, 0); }, 1s))
        << describe(pixel(100, 600));
    EXPECT_TRUE(lumenveil.isRunning());

    // A compositor started later brings the panels.
    ASSERT_TRUE(desktop.startCompositor());
    EXPECT_TRUE(eventually([&] { return tinted(100, 600); })) << describe(pixel(100, 600));
}

TEST_F(WithoutCompositorTest, AWarningIntoAPipeNobodyReadsDoesNotEndIt) {
    // Started from a launcher that went away: standard error is a pipe without a reader.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    whiteBehindRed();
    lumenveil.writeSettings(R"({"focusModeEnabled": true})");
    lumenveil.errorFd = fds[1];
    lumenveil.start();
    ::close(fds[1]);
    // The missing compositor is said on standard error at once; the program goes on.
    EXPECT_TRUE(throughout([&] { return lumenveil.isRunning(); }, std::chrono::milliseconds(1500)));
    ASSERT_TRUE(desktop.startCompositor());
    EXPECT_TRUE(eventually([&] { return tinted(100, 600); })) << describe(pixel(100, 600));
}

TEST_F(WithoutCompositorTest, TheDoctorFailsNamingTheCompositorAndWhatToDo) {
    const std::string text = lumenveil.run({"--doctor"});
    EXPECT_NE(text.find("[failed ] compositing manager: none is running"), std::string::npos)
        << text;
    EXPECT_NE(text.find("picom"), std::string::npos) << text;
}

class TwoDisplayEndToEndTest : public OverlayEndToEndTest {
protected:
    TwoDisplayEndToEndTest()
        : OverlayEndToEndTest(DesktopOptions{1024, 768, true, true}) {}
};

TEST_F(TwoDisplayEndToEndTest, FocusFollowsThePointerAcrossDisplaysAndLeavesWithAnUnpluggedOne) {
    ASSERT_TRUE(desktop.plugDisplay(1, 800, 600));
    window(1100, 50, 650, 500, kWhite, "Right");
    whiteBehindRed();
    desktop.run({"xdotool", "mousemove", "100", "600"});
    lumenveil.writeSettings(R"({"focusModeEnabled": true, "allDisplays": false})");
    lumenveil.start();
    EXPECT_TRUE(eventually([&] { return tinted(100, 600); }))
        << describe(pixel(100, 600)) << lumenveil.errorOutput()
        << desktop.run({"xwininfo", "-root", "-children"}) << desktop.compositorLog();
    EXPECT_TRUE(near(pixel(1300, 300), kWhite, 1)) << describe(pixel(1300, 300));

    desktop.run({"xdotool", "mousemove", "1400", "500"});
    EXPECT_TRUE(eventually([&] { return tinted(1300, 300); }, 1500ms))
        << describe(pixel(1300, 300));
    EXPECT_TRUE(eventually([&] { return near(pixel(100, 600), kWhite, 1); }, 1500ms))
        << describe(pixel(100, 600));

    // Unplugged, the display's panels go: none of the program's windows is left beyond the
    // remaining display.
    desktop.unplugDisplay(1);
    EXPECT_TRUE(eventually([&] {
        const std::string tree = desktop.run({"xwininfo", "-root", "-children"});
        std::size_t at = 0;
        while ((at = tree.find("Lumenveil overlay", at)) != std::string::npos) {
            const std::size_t line = tree.find('\n', at);
            const std::string rest = tree.substr(at, line - at);
            // "+X+Y" of a window past the first display's width.
            const std::size_t plus = rest.rfind("  +");
            if (plus != std::string::npos && std::stoi(rest.substr(plus + 3)) >= 1024) {
                return false;
            }
            at = line;
        }
        return true;
    }));
    EXPECT_TRUE(lumenveil.isRunning());
}

} // namespace
} // namespace lumenveil::testing
