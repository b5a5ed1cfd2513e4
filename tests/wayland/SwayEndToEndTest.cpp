// The lumenveil program in a headless sway session, checked by reading the screen back.
#include "Eventually.h"
#include "SwayDesktop.h"
#include "VirtualDesktop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xkbcommon/xkbcommon.h>

namespace lumenveil {
namespace {

using Rgb = testing::SwayDesktop::Rgb;
using testing::describe;
using testing::near;
using namespace std::chrono_literals;

// What Focus mode shows over a window: the panel's picture (or its dark grey, 1C1C1E) at 65 %,
// at the light strength (0.45 unless set), as on X11.
Rgb underTint(const Rgb& window, const Rgb& panel, double strength = 0.45) {
    auto mix = [strength](int channel, int picture) {
        return static_cast<int>(channel * (1 - strength) + picture * 0.65 * strength + 0.5);
    };
    return Rgb{mix(window.red, panel.red), mix(window.green, panel.green),
               mix(window.blue, panel.blue)};
}

Rgb underFocusTint(const Rgb& c) {
    return underTint(c, Rgb{0x1c, 0x1c, 0x1e});
}

class SwayEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sway.isRunning()) {
            GTEST_SKIP() << "no headless sway (sway and setpriv missing?)";
        }
        char scratch[] = "/tmp/lumenveil-sway-e2e-XXXXXX";
        ASSERT_TRUE(::mkdtemp(scratch));
        home = scratch;
        std::filesystem::create_directories(home + "/config/lumenveil");
    }
    void TearDown() override {
        std::filesystem::remove(greenPicture());
        if (program > 0) {
            ::kill(program, SIGTERM);
            ::waitpid(program, nullptr, 0);
        }
        if (!home.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(home, ignored);
        }
    }

    void start(const std::string& settings) {
        std::ofstream(home + "/config/lumenveil/settings.json") << settings;
        auto environment = sway.clientEnvironment();
        environment.insert(environment.end(),
                           {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                            "XDG_SESSION_TYPE=wayland", "QT_QPA_PLATFORM="});
        program = testing::spawnProgram({LUMENVEIL_BINARY},
                                        testing::SpawnOptions{environment, -1, home + "/stderr"});
    }

    // A white window and a blue one beside it, the blue one focused.
    void twoWindows() {
        sway.openWindow("org.example.white", "ffffff");
        ASSERT_TRUE(eventually([&] { return near(sway.pixel(640, 400), kWhite, 2); }));
        sway.openWindow("org.example.blue", "0000ff");
        ASSERT_TRUE(eventually([&] { return near(sway.pixel(960, 400), kBlue, 2); }));
    }
    // The same with the program running in Focus mode, once the white window is tinted.
    void twoWindowsInFocusMode() {
        ASSERT_NO_FATAL_FAILURE(twoWindows());
        start(R"({"focusModeEnabled": true})");
        ASSERT_TRUE(eventually([&] {
            return near(sway.pixel(320, 400), underFocusTint(kWhite), 4);
        })) << errorOutput();
    }

    // Replaced whole, as a settings window saves it, so the program never reads half of it.
    void writeSettings(const std::string& settings) {
        const std::string file = home + "/config/lumenveil/settings.json";
        std::ofstream(file + ".new") << settings;
        std::filesystem::rename(file + ".new", file);
    }

    // The pixel once it has stayed the same for half a second (a fade has ended).
    std::optional<Rgb> settledPixel(int x, int y) {
        Rgb last = sway.pixel(x, y);
        int same = 0;
        for (int i = 0; i < 400 && same < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            const Rgb now = sway.pixel(x, y);
            same = near(now, last, 0) ? same + 1 : 0;
            last = now;
        }
        return same >= 20 ? std::optional<Rgb>(last) : std::nullopt;
    }

    std::string errorOutput() const {
        std::ifstream in(home + "/stderr");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Each look is a screenshot taken by a process of its own (grim): one every 25 ms, for long
    // enough.
    static bool eventually(const std::function<bool()>& check,
                           std::chrono::milliseconds timeout = 10s) {
        return testing::eventually(check, timeout, 25ms);
    }

    static constexpr Rgb kWhite{255, 255, 255};
    static constexpr Rgb kBlue{0, 0, 255};
    // One per test process, so that tests running side by side never read a half-written one.
    static std::string greenPicture() {
        return "/tmp/lumenveil-sway-e2e-green-" + std::to_string(::getpid()) + ".png";
    }
    // The configuration names a green picture for every output, as swaybg would show it.
    static std::string greenWallpaper() {
        const std::string picture = greenPicture();
        testing::runAndCapture({"convert", "-size", "64x64", "xc:#28a03c", picture}, "");
        return "output * bg " + picture + " tile";
    }

    testing::SwayDesktop sway{1280, 800, greenWallpaper()};
    std::string home;
    pid_t program = -1;
};

// Two tiled windows side by side; the focused one stays sharp and the other is tinted, and
// the hole follows the focus.
TEST_F(SwayEndToEndTest, FocusModeTintsAllButTheFocusedWindowAndFollowsTheFocus) {
    ASSERT_NO_FATAL_FAILURE(twoWindows());
    start(R"({"focusModeEnabled": true})");
    EXPECT_TRUE(eventually([&] {
        return near(sway.pixel(320, 400), underFocusTint(kWhite), 4) &&
               near(sway.pixel(960, 400), kBlue, 2);
    })) << describe(sway.pixel(320, 400))
        << " " << describe(sway.pixel(960, 400)) << "\n"
        << errorOutput();
    if (const char* shots = std::getenv("LUMENVEIL_SHOTS")) {
        sway.screenshot(std::string(shots) + "/sway-focus.png");
    }

    sway.command("[app_id=org.example.white] focus");
    EXPECT_TRUE(eventually([&] {
        return near(sway.pixel(320, 400), kWhite, 2) &&
               near(sway.pixel(960, 400), underFocusTint(kBlue), 4);
    })) << describe(sway.pixel(320, 400))
        << " " << describe(sway.pixel(960, 400));
}

// The wallpaper background shows the picture sway's configuration names for the output.
TEST_F(SwayEndToEndTest, TheWallpaperBackgroundShowsTheConfiguredPicture) {
    ASSERT_NO_FATAL_FAILURE(twoWindows());
    start(R"({"focusModeEnabled": true, "backgroundMode": "wallpaper"})");
    const Rgb green{0x28, 0xa0, 0x3c};
    EXPECT_TRUE(eventually([&] { return near(sway.pixel(320, 400), underTint(kWhite, green), 6); }))
        << describe(sway.pixel(320, 400)) << " " << describe(underTint(kWhite, green)) << "\n"
        << errorOutput();
    EXPECT_TRUE(near(sway.pixel(960, 400), kBlue, 2)) << describe(sway.pixel(960, 400));
}

// The panels keep X11's order whichever was switched on last: Dim background over Cover
// desktop, so Cover switched off and on again leaves the background as it was.
TEST_F(SwayEndToEndTest, APanelSwitchedOffAndOnAgainKeepsItsPlaceAmongTheOthers) {
    // One small floating window, so that the background shows around it.
    sway.openWindow("org.example.white", "ffffff");
    ASSERT_TRUE(eventually([&] { return near(sway.pixel(640, 400), kWhite, 2); }));
    sway.command("[app_id=org.example.white] floating enable, resize set 300 200, move position "
                 "900 550");
    ASSERT_TRUE(eventually([&] { return !near(sway.pixel(640, 400), kWhite, 2); }));
    const Rgb wallpaper = sway.pixel(640, 400);
    const std::string both = R"({"dimmingEnabled": true, "desktopCoverEnabled": true})";
    start(both);
    ASSERT_TRUE(eventually([&] { return !near(sway.pixel(640, 400), wallpaper, 3); }))
        << errorOutput();
    const auto dimOverCover = settledPixel(640, 400);
    ASSERT_TRUE(dimOverCover);

    writeSettings(R"({"dimmingEnabled": true, "desktopCoverEnabled": false})");
    ASSERT_TRUE(eventually([&] { return !near(sway.pixel(640, 400), *dimOverCover, 3); }))
        << describe(sway.pixel(640, 400));
    const auto dimOnly = settledPixel(640, 400);
    ASSERT_TRUE(dimOnly);
    writeSettings(both);
    ASSERT_TRUE(eventually([&] { return !near(sway.pixel(640, 400), *dimOnly, 3); }));
    const auto after = settledPixel(640, 400);
    ASSERT_TRUE(after);
    EXPECT_TRUE(near(*after, *dimOverCover, 2))
        << describe(*after) << " after, " << describe(*dimOverCover) << " before";
}

// Control-Option-+ raises the strength: the strength display shows above everything, centred
// 80 points above the bottom of the display (x 515 to 765, y 658 to 720 here), and goes by
// itself a little over a second later.
TEST_F(SwayEndToEndTest, TheStrengthKeyShowsTheStrengthDisplayAboveEverything) {
    ASSERT_NO_FATAL_FAILURE(twoWindowsInFocusMode());
    const auto press = [&] {
        testing::runAndCapture({"env", "XDG_RUNTIME_DIR=" + sway.runtimeDirectory(),
                                "WAYLAND_DISPLAY=" + sway.displayName(), "wtype", "-M", "ctrl",
                                "-M", "alt", "-M", "shift", "-k", "equal", "-m", "shift", "-m",
                                "alt", "-m", "ctrl"},
                               "");
    };
    // Pressed again while the display shows nothing: a press before the binding is lost.
    EXPECT_TRUE(eventually(
        [&] {
            press();
            return eventually([&] { return sway.pixel(530, 705).red < 60; }, 1s);
        },
        30s))
        << describe(sway.pixel(530, 705)) << "\n"
        << errorOutput();
    // White under the dark grey at 65 % and the strength of 0.5: 255 x 0.5 + 28 x 0.65 x 0.5.
    EXPECT_TRUE(near(sway.pixel(400, 705), Rgb{137, 137, 137}, 3))
        << "beside the display, Focus mode's tint at the new strength: "
        << describe(sway.pixel(400, 705));
    if (const char* shots = std::getenv("LUMENVEIL_SHOTS")) {
        sway.screenshot(std::string(shots) + "/sway-strength.png");
    }
    EXPECT_TRUE(eventually([&] { return sway.pixel(530, 705).red > 100; }, 8s))
        << describe(sway.pixel(530, 705));
}

// The strength keys follow the layout sway's configuration gives the keyboards: on the German
// layout, set by a reload while the program runs, Control-Option and the layout's own "+" key
// raise the strength, whether the main file names the layout or a file it includes names a
// keymap file that holds it.
struct LayoutCase {
    const char* label;
    bool inKeymapFile;
};
class SwayLayoutEndToEndTest : public SwayEndToEndTest,
                               public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(SwayLayoutEndToEndTest, TheStrengthKeyFollowsTheConfiguredLayout) {
    ASSERT_NO_FATAL_FAILURE(twoWindowsInFocusMode());
    const std::string directory = sway.runtimeDirectory();
    if (GetParam().inKeymapFile) {
        std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
            xkb_context_new(XKB_CONTEXT_NO_FLAGS), xkb_context_unref);
        const xkb_rule_names german{nullptr, nullptr, "de", nullptr, nullptr};
        std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
            xkb_keymap_new_from_names(context.get(), &german, XKB_KEYMAP_COMPILE_NO_FLAGS),
            xkb_keymap_unref);
        ASSERT_TRUE(keymap);
        std::unique_ptr<char, decltype(&std::free)> text(
            xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1), std::free);
        std::ofstream(directory + "/de.xkb") << text.get();
        std::ofstream(directory + "/keyboard")
            << "input type:keyboard xkb_file " << directory << "/de.xkb\n";
        std::ofstream(directory + "/config", std::ios::app) << "include keyboard\n";
    } else {
        std::ofstream(directory + "/config", std::ios::app)
            << "input type:keyboard xkb_layout de\n";
    }
    sway.command("reload");
    const Rgb raised = underTint(kWhite, Rgb{0x1c, 0x1c, 0x1e}, 0.5);
    // Pressed again until the program has bound the key under its new name.
    EXPECT_TRUE(eventually(
        [&] {
            testing::runAndCapture({"env", "XDG_RUNTIME_DIR=" + sway.runtimeDirectory(),
                                    "WAYLAND_DISPLAY=" + sway.displayName(), "wtype", "-M", "ctrl",
                                    "-M", "alt", "-k", "plus", "-m", "alt", "-m", "ctrl"},
                                   "");
            return eventually([&] { return near(sway.pixel(320, 400), raised, 4); }, 1s);
        },
        30s))
        << describe(sway.pixel(320, 400)) << " where " << describe(raised) << " belongs\n"
        << errorOutput();
}

INSTANTIATE_TEST_SUITE_P(Cases, SwayLayoutEndToEndTest,
                         ::testing::Values(LayoutCase{"NamedInTheMainFile", false},
                                           LayoutCase{"AKeymapFileInAnInclude", true}),
                         [](const auto& param) { return std::string(param.param.label); });

// Starting the program again opens its settings window, which sway focuses: it stays
// untinted, as does the window worked in before it, and the other window keeps its tint.
TEST_F(SwayEndToEndTest, TheSettingsWindowIsNeverTinted) {
    ASSERT_NO_FATAL_FAILURE(twoWindowsInFocusMode());
    auto environment = sway.clientEnvironment();
    environment.insert(environment.end(), {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                           "XDG_SESSION_TYPE=wayland", "QT_QPA_PLATFORM="});
    const pid_t second = testing::spawnProgram(
        {LUMENVEIL_BINARY}, testing::SpawnOptions{environment, -1, home + "/second-stderr"});
    int status = -1;
    ::waitpid(second, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::optional<std::array<int, 4>> settings;
    ASSERT_TRUE(eventually([&] { return (settings = sway.windowRect("lumenveil")).has_value(); }))
        << sway.command("nop") << errorOutput();
    const auto [x, y, width, height] = *settings;
    if (const char* shots = std::getenv("LUMENVEIL_SHOTS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        sway.screenshot(std::string(shots) + "/sway-settings.png");
    }
    // The window's own light grey at its bottom margin.
    EXPECT_TRUE(eventually([&] { return sway.pixel(x + width / 2, y + height - 3).red > 200; }))
        << describe(sway.pixel(x + width / 2, y + height - 3));
    EXPECT_TRUE(near(sway.pixel(1200, 700), kBlue, 2))
        << "the window worked in before: " << describe(sway.pixel(1200, 700));
    EXPECT_TRUE(near(sway.pixel(100, 400), underFocusTint(kWhite), 4))
        << describe(sway.pixel(100, 400));
}

// A second output plugged in beside the first gets Focus mode's tint over its empty
// workspace, and the first keeps its own. (sway 1.7 cannot unplug a headless output: it has
// no "unplug", and "disable" leaves it active.)
TEST_F(SwayEndToEndTest, ASecondOutputPluggedInIsTinted) {
    ASSERT_NO_FATAL_FAILURE(twoWindowsInFocusMode());
    const Rgb green{0x28, 0xa0, 0x3c};
    sway.command("create_output");
    // Pinned, or sway would place the first output after the one configured.
    sway.command("output HEADLESS-1 position 0 0");
    sway.command("output HEADLESS-2 resolution 800x600 position 1280 0");
    EXPECT_TRUE(eventually([&] { return near(sway.pixel(1600, 300), underFocusTint(green), 6); }))
        << describe(sway.pixel(1600, 300)) << "\n"
        << errorOutput();
    if (const char* shots = std::getenv("LUMENVEIL_SHOTS")) {
        sway.screenshot(std::string(shots) + "/sway-two-outputs.png");
    }
    EXPECT_TRUE(near(sway.pixel(320, 400), underFocusTint(kWhite), 4))
        << describe(sway.pixel(320, 400));
    EXPECT_TRUE(near(sway.pixel(960, 400), kBlue, 2)) << describe(sway.pixel(960, 400));
}

// With a second output (800 x 600) beside the primary, the active display is the output whose
// workspace has the focus, as sway's tree says: the strength display shows there (on the
// second, x 1555 to 1805 and y 458 to 520; on the primary, x 515 to 765 and y 658 to 720) and
// nothing on the other. So it is for the empty workspace of the second output, and for a
// floating window of the primary's workspace grown until its middle lies on the second.
struct ActiveOutputCase {
    const char* label;
    // The commands that move the focus, and the output that then has it.
    std::vector<std::string> commands;
    bool second;
};
class SwayActiveOutputTest : public SwayEndToEndTest,
                             public ::testing::WithParamInterface<ActiveOutputCase> {};

TEST_P(SwayActiveOutputTest, TheStrengthDisplayShowsOnTheOutputThatHasTheFocus) {
    ASSERT_NO_FATAL_FAILURE(twoWindowsInFocusMode());
    const Rgb green{0x28, 0xa0, 0x3c};
    sway.command("create_output");
    sway.command("output HEADLESS-1 position 0 0");
    sway.command("output HEADLESS-2 resolution 800x600 position 1280 0");
    ASSERT_TRUE(eventually([&] { return near(sway.pixel(1600, 560), underFocusTint(green), 6); }))
        << describe(sway.pixel(1600, 560)) << "\n"
        << errorOutput();
    for (const auto& command : GetParam().commands) {
        sway.command(command);
    }
    if (!GetParam().second) {
        // sway now and then takes the client's next frame, still of its tiled size, for the
        // floating window's size: the size is set again (never the position, whose move would
        // take the window to the output its middle lies on).
        ASSERT_TRUE(eventually([&] {
            const auto blue = sway.windowRect("org.example.blue");
            if (blue && (*blue)[0] + (*blue)[2] / 2 > 1280) {
                return true;
            }
            sway.command("[app_id=org.example.blue] resize set 400 300");
            sway.command("[app_id=org.example.blue] resize grow right 700 px");
            return false;
        })) << "the middle on the second";
    }
    // The display's dark grey where the rest of the output shows the tinted white window (on the
    // primary) or the tinted background (on the second), both darkening as the strength rises.
    const auto onPrimary = [&] { return !near(sway.pixel(530, 705), sway.pixel(320, 400), 6); };
    const auto onSecond = [&] { return !near(sway.pixel(1570, 505), sway.pixel(1600, 560), 6); };
    const std::function<bool()> there =
        GetParam().second ? std::function<bool()>(onSecond) : std::function<bool()>(onPrimary);
    EXPECT_TRUE(eventually(
        [&] {
            testing::runAndCapture({"env", "XDG_RUNTIME_DIR=" + sway.runtimeDirectory(),
                                    "WAYLAND_DISPLAY=" + sway.displayName(), "wtype", "-M", "ctrl",
                                    "-M", "alt", "-M", "shift", "-k", "equal", "-m", "shift", "-m",
                                    "alt", "-m", "ctrl"},
                                   "");
            return eventually(there, 1s);
        },
        20s))
        << "primary " << describe(sway.pixel(530, 705)) << " beside "
        << describe(sway.pixel(320, 400)) << ", second " << describe(sway.pixel(1570, 505))
        << " beside " << describe(sway.pixel(1600, 560)) << "\n"
        << errorOutput();
    if (const char* shots = std::getenv("LUMENVEIL_SHOTS")) {
        sway.screenshot(std::string(shots) + "/sway-active-output-" + GetParam().label + ".png");
    }
    EXPECT_FALSE(GetParam().second ? onPrimary() : onSecond()) << "nothing on the other output";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SwayActiveOutputTest,
    ::testing::Values(ActiveOutputCase{"AnEmptyWorkspace", {"focus output HEADLESS-2"}, true},
                      ActiveOutputCase{"AFloatingWindowReachingOver",
                                       {"[app_id=org.example.blue] floating enable",
                                        "[app_id=org.example.blue] move position 900 50",
                                        "[app_id=org.example.blue] resize set 400 300",
                                        "[app_id=org.example.blue] resize grow right 700 px"},
                                       false}),
    [](const auto& param) { return std::string(param.param.label); });

// A floating window dragged by its title bar with a pointer, as a person drags it, takes its
// hole along: sharp at its new place, and the window it left tinted where it was.
TEST_F(SwayEndToEndTest, AFloatingWindowDraggedByItsTitleBarTakesItsHoleAlong) {
    ASSERT_NO_FATAL_FAILURE(twoWindowsInFocusMode());
    sway.command("[app_id=org.example.blue] floating enable, resize set 400 300, move absolute "
                 "position 700 100, focus");
    ASSERT_TRUE(eventually([&] { return near(sway.pixel(900, 250), kBlue, 2); }))
        << describe(sway.pixel(900, 250)) << errorOutput();
    const auto rect = sway.windowRect("org.example.blue");
    ASSERT_TRUE(rect);
    // Half-way along the title bar, above sway's rectangle: 300 left and 200 down in ten steps.
    EXPECT_EQ(
        sway.drag((*rect)[0] + 200, (*rect)[1] - 8, -30, 20, 10, std::chrono::microseconds(16667))
            .size(),
        10u);
    EXPECT_TRUE(eventually([&] {
        return near(sway.pixel(600, 450), kBlue, 2) &&
               near(sway.pixel(1000, 150), underFocusTint(kWhite), 4);
    })) << describe(sway.pixel(600, 450))
        << " " << describe(sway.pixel(1000, 150)) << "\n"
        << errorOutput();
}

// The border lies just above the active window, as on X11: a floating window over part of its
// left edge keeps its own pixels there, and the border shows along the rest of the edge.
TEST_F(SwayEndToEndTest, AFloatingWindowOverTheActiveOneCoversItsBorder) {
    ASSERT_NO_FATAL_FAILURE(twoWindows());
    sway.openWindow("org.example.red", "c83228");
    ASSERT_TRUE(eventually([&] { return sway.windowRect("org.example.red").has_value(); }));
    // Over the blue window's left edge (x 640), from y 450 down to 650.
    sway.command("[app_id=org.example.red] floating enable, resize set 300 200, move absolute "
                 "position 500 450");
    sway.command("[app_id=org.example.blue] focus");
    const Rgb red{0xc8, 0x32, 0x28};
    ASSERT_TRUE(eventually([&] { return near(sway.pixel(642, 550), red, 2); }))
        << describe(sway.pixel(642, 550));
    start(R"({"activeWindowBorderEnabled": true, "activeWindowBorderColor": "FF00FFFF",
              "activeWindowBorderWidth": 4})");
    const Rgb magenta{255, 0, 255};
    EXPECT_TRUE(eventually([&] { return near(sway.pixel(642, 200), magenta, 2); }))
        << "the border shows where nothing covers it: " << describe(sway.pixel(642, 200)) << "\n"
        << errorOutput();
    if (const char* shots = std::getenv("LUMENVEIL_SHOTS")) {
        sway.screenshot(std::string(shots) + "/sway-border-under-floating.png");
    }
    EXPECT_TRUE(near(sway.pixel(642, 550), red, 2))
        << "the floating window's own pixels: " << describe(sway.pixel(642, 550));
}

// A floating window across two outputs is outlined on both: each output's panel draws its part.
TEST_F(SwayEndToEndTest, AWindowAcrossTwoOutputsHasItsBorderOnBoth) {
    sway.command("create_output");
    sway.command("output HEADLESS-1 position 0 0");
    sway.command("output HEADLESS-2 resolution 800x600 position 1280 0");
    sway.openWindow("org.example.blue", "0000ff");
    ASSERT_TRUE(eventually([&] { return sway.windowRect("org.example.blue").has_value(); }));
    // From x 1000 on the first output to 1600 on the second. sway now and then takes the
    // client's next frame, still of its tiled size, for the floating window's size (seen 2 runs
    // in 15): the size is asked for again until it holds.
    sway.command("[app_id=org.example.blue] floating enable");
    ASSERT_TRUE(eventually([&] {
        sway.command(
            "[app_id=org.example.blue] resize set 600 300, move absolute position 1000 200");
        const auto rect = sway.windowRect("org.example.blue");
        return rect && (*rect)[2] < 700 && near(sway.pixel(1100, 350), kBlue, 2) &&
               near(sway.pixel(1500, 350), kBlue, 2);
    })) << describe(sway.pixel(1100, 350))
        << " " << describe(sway.pixel(1500, 350));
    const auto blue = sway.windowRect("org.example.blue");
    ASSERT_TRUE(blue);
    const auto [x, y, width, height] = *blue;
    start(R"({"activeWindowBorderEnabled": true, "activeWindowBorderColor": "FF00FFFF",
              "activeWindowBorderWidth": 4})");
    const Rgb magenta{255, 0, 255};
    const auto edges = [&] {
        return std::vector<Rgb>{sway.pixel(x + 2, y + height / 2),
                                sway.pixel(x + width - 2, y + height / 2),
                                sway.pixel(1100, y + height - 2), sway.pixel(1500, y + height - 2)};
    };
    EXPECT_TRUE(eventually([&] {
        const auto colours = edges();
        return std::all_of(colours.begin(), colours.end(),
                           [&](const Rgb& c) { return near(c, magenta, 2); });
    })) << "left, right, bottom on the first and on the second output: "
        << describe(edges()[0]) << " " << describe(edges()[1]) << " " << describe(edges()[2]) << " "
        << describe(edges()[3]) << "\n"
        << errorOutput();
    if (const char* shots = std::getenv("LUMENVEIL_SHOTS")) {
        sway.screenshot(std::string(shots) + "/sway-border-two-outputs.png");
    }
}

// On an output of scale 2 (640 x 400 in the layout) the panel is drawn at the output's
// scale: the hole lies on the focused window, its edge sharp to the buffer pixel.
TEST_F(SwayEndToEndTest, AScaledOutputGetsItsHoleWhereTheFocusedWindowIs) {
    sway.command("output HEADLESS-1 scale 2");
    sway.openWindow("org.example.white", "ffffff");
    ASSERT_TRUE(eventually([&] { return near(sway.pixel(160, 200), kWhite, 2); }));
    sway.openWindow("org.example.blue", "0000ff");
    ASSERT_TRUE(eventually([&] { return near(sway.pixel(480, 200), kBlue, 2); }));
    start(R"({"focusModeEnabled": true})");
    const auto tinted = [&](int x, int y) {
        return near(sway.pixel(x, y), underFocusTint(kWhite), 4);
    };
    EXPECT_TRUE(eventually([&] {
        return tinted(160, 200) && near(sway.pixel(480, 200), kBlue, 2);
    })) << describe(sway.pixel(160, 200))
        << " " << describe(sway.pixel(480, 200)) << "\n"
        << errorOutput();
    if (const char* shots = std::getenv("LUMENVEIL_SHOTS")) {
        sway.screenshot(std::string(shots) + "/sway-scale-2.png");
    }
    const auto blue = sway.windowRect("org.example.blue");
    ASSERT_TRUE(blue);
    // Just inside and just outside the blue window's left edge (the frame's border included).
    const int edge = (*blue)[0];
    EXPECT_TRUE(near(sway.pixel(edge + 2, 200), kBlue, 2)) << describe(sway.pixel(edge + 2, 200));
    EXPECT_TRUE(tinted(edge - 4, 200)) << describe(sway.pixel(edge - 4, 200));
}

// The doctor in a sway session names sway, its layer shell, the missing tray host (no bar
// runs here), the shortcuts sway bound for it and the wallpaper from sway's configuration.
TEST_F(SwayEndToEndTest, TheDoctorChecksWhatTheOverlaysNeedOfSway) {
    std::vector<std::string> command{"env", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                     "XDG_SESSION_TYPE=wayland", "QT_QPA_PLATFORM="};
    for (const auto& entry : sway.clientEnvironment()) {
        if (entry.rfind("QT_QPA_PLATFORM=", 0) != 0) {
            command.push_back(entry);
        }
    }
    command.insert(command.end(), {LUMENVEIL_BINARY, "--doctor", "--json"});
    const auto report = nlohmann::json::parse(testing::runAndCapture(command, ""), nullptr, false);
    ASSERT_TRUE(report.is_object()) << report.dump();
    std::map<std::string, std::pair<std::string, std::string>> checks;
    for (const auto& check : report["checks"]) {
        checks[check["name"].get<std::string>()] = {check["state"].get<std::string>(),
                                                    check["detail"].get<std::string>()};
    }
    EXPECT_EQ(checks["session"].first, "ok");
    EXPECT_NE(checks["session"].second.find("sway"), std::string::npos) << report.dump(2);
    EXPECT_EQ(checks["layer shell"].first, "ok");
    EXPECT_EQ(checks["blur"].first, "warning");
    EXPECT_EQ(checks["tray"].first, "warning") << "no bar runs here";
    EXPECT_EQ(checks["shortcuts"].first, "ok") << checks["shortcuts"].second;
    EXPECT_EQ(checks["wallpaper of display 1"].first, "ok") << report.dump(2);
    EXPECT_TRUE(report["ok"].get<bool>()) << "warnings only";
}

// The tray menu on Wayland goes to the bar (a StatusNotifierItem host, here one of the test's
// own on a private session bus), which draws it: every item with its shortcut, the strength
// as steps, and a click on an item does what the item says. A click on the icon itself,
// which a bar that draws no menu sends, opens the settings window.
TEST_F(SwayEndToEndTest, TheTrayMenuGoesToTheBarWithItsItemsAndShortcuts) {
    ASSERT_NO_FATAL_FAILURE(twoWindows());
    const std::string bus = "unix:path=" + home + "/bus";
    const pid_t daemon =
        testing::spawnProgram({"dbus-daemon", "--session", "--nofork", "--address=" + bus}, {});
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(home + "/bus"); }));
    const std::string busEntry = "DBUS_SESSION_BUS_ADDRESS=" + bus;
    const std::string items = home + "/tray-items";
    const pid_t host = testing::spawnProgram({LUMENVEIL_TRAY_HOST, "watch", items},
                                             testing::SpawnOptions{{busEntry}, -1, ""});
    const auto ask = [&](std::vector<std::string> request) {
        request.insert(request.begin(), {"env", busEntry, LUMENVEIL_TRAY_HOST});
        return testing::runAndCapture(request, "");
    };
    // The watcher answers before the program looks for a tray, as a running bar would.
    EXPECT_TRUE(eventually([&] {
        return testing::runAndCapture({"env", busEntry, "dbus-send", "--session", "--print-reply",
                                       "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus.NameHasOwner",
                                       "string:org.kde.StatusNotifierWatcher"},
                                      "")
                   .find("true") != std::string::npos;
    }));
    auto environment = sway.clientEnvironment();
    environment.insert(environment.end(),
                       {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                        "XDG_SESSION_TYPE=wayland", "QT_QPA_PLATFORM=", busEntry});
    std::ofstream(home + "/config/lumenveil/settings.json") << R"({"dimIntensityLight": 0.3})";
    program = testing::spawnProgram({LUMENVEIL_BINARY},
                                    testing::SpawnOptions{environment, -1, home + "/stderr"});
    std::string service, path;
    ASSERT_TRUE(eventually([&] { return bool(std::ifstream(items) >> service >> path); }))
        << errorOutput();

    const std::string menu = ask({"menu", service, path});
    for (const char* entry :
         {"\nTurn On  Control+Alt+0\n", "\nFocus mode  Control+Alt+F\n",
          "\nDimming strength: 30%\n  0%\n", "\n  30% [x]\n",
          "\nIncrease dimming  Control+Alt+plus\n", "\nQuit Lumenveil  Control+Q\n"}) {
        EXPECT_NE(("\n" + menu).find(entry), std::string::npos) << entry << " in\n" << menu;
    }

    ask({"click", service, path, "Focus mode"});
    EXPECT_TRUE(eventually([&] {
        return near(sway.pixel(320, 400), underTint(kWhite, Rgb{0x1c, 0x1c, 0x1e}, 0.3), 4) &&
               near(sway.pixel(960, 400), kBlue, 2);
    })) << describe(sway.pixel(320, 400))
        << "\n"
        << errorOutput();
    EXPECT_NE(ask({"menu", service, path}).find("Focus mode [x]"), std::string::npos);

    // The doctor finds the host as the icon did.
    std::vector<std::string> doctor{"env"};
    doctor.insert(doctor.end(), environment.begin(), environment.end());
    doctor.insert(doctor.end(), {LUMENVEIL_BINARY, "--doctor"});
    const std::string report = testing::runAndCapture(doctor, "");
    EXPECT_NE(report.find("tray: a StatusNotifierItem host shows the icon"), std::string::npos)
        << report;

    ask({"activate", service, path});
    EXPECT_TRUE(eventually([&] { return sway.windowRect("lumenveil").has_value(); }))
        << errorOutput();

    ::kill(program, SIGTERM);
    ::waitpid(program, nullptr, 0);
    program = -1;
    for (const pid_t helper : {host, daemon}) {
        ::kill(helper, SIGTERM);
        ::waitpid(helper, nullptr, 0);
    }
}

// Started by systemd rather than by sway, the program has no SWAYSOCK and no desktop name: it
// asks who serves the display, finds that sway's socket in the runtime directory and draws.
TEST_F(SwayEndToEndTest, WithoutSwaysockTheProgramFindsTheSocketOfTheSwayServingItsDisplay) {
    ASSERT_NO_FATAL_FAILURE(twoWindows());
    std::ofstream(home + "/config/lumenveil/settings.json") << R"({"focusModeEnabled": true})";
    std::vector<std::string> environment{"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                         "XDG_SESSION_TYPE=wayland",
                                         "SWAYSOCK=", "XDG_CURRENT_DESKTOP="};
    for (const auto& entry : sway.clientEnvironment()) {
        if (entry.rfind("SWAYSOCK=", 0) != 0) {
            environment.push_back(entry);
        }
    }
    program = testing::spawnProgram({LUMENVEIL_BINARY},
                                    testing::SpawnOptions{environment, -1, home + "/stderr"});
    EXPECT_TRUE(eventually([&] {
        return near(sway.pixel(320, 400), underFocusTint(kWhite), 4) &&
               near(sway.pixel(960, 400), kBlue, 2);
    })) << describe(sway.pixel(320, 400))
        << "\n"
        << errorOutput();
}

// Run in a Plasma or GNOME session (by its name, without SWAYSOCK) whose compositor does not
// answer, the program says why it shows nothing and ends.
TEST_F(SwayEndToEndTest, APlasmaOrGnomeSessionWhoseCompositorDoesNotAnswerIsSaid) {
    sway.openWindow("org.example.white", "ffffff");
    ASSERT_TRUE(eventually([&] { return near(sway.pixel(640, 400), kWhite, 2); }));
    std::ofstream(home + "/config/lumenveil/settings.json") << R"({"dimmingEnabled": true})";
    const std::pair<const char*, const char*> cases[] = {
        {"KDE", "on KWin, the session bus cannot be reached"},
        {"GNOME", "on GNOME Shell, there is no session bus to reach GNOME Shell over"}};
    for (const auto& [desktop, expected] : cases) {
        // sway's own socket left out: an entry added after it would not win.
        std::vector<std::string> environment{
            "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config", "XDG_SESSION_TYPE=wayland",
            "SWAYSOCK=", std::string("XDG_CURRENT_DESKTOP=") + desktop};
        for (const auto& entry : sway.clientEnvironment()) {
            if (entry.rfind("SWAYSOCK=", 0) != 0) {
                environment.push_back(entry);
            }
        }
        program = testing::spawnProgram({LUMENVEIL_BINARY},
                                        testing::SpawnOptions{environment, -1, home + "/stderr"});
        int status = -1;
        ASSERT_TRUE(eventually([&] { return ::waitpid(program, &status, WNOHANG) == program; }))
            << desktop << ": it kept running";
        program = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << desktop;
        const std::string said = errorOutput();
        EXPECT_NE(said.find(expected), std::string::npos) << said;
        EXPECT_TRUE(near(sway.pixel(640, 400), kWhite, 2)) << describe(sway.pixel(640, 400));
    }
}

// Keys typed into the sway: wtype's arguments, e.g. {"-M", "ctrl", "-k", "f", "-m", "ctrl"}.
void typeInto(const testing::SwayDesktop& sway, const std::vector<std::string>& keys) {
    std::vector<std::string> command{"env", "XDG_RUNTIME_DIR=" + sway.runtimeDirectory(),
                                     "WAYLAND_DISPLAY=" + sway.displayName(), "wtype"};
    command.insert(command.end(), keys.begin(), keys.end());
    testing::runAndCapture(command, "");
}

const std::vector<std::string> kControlOptionF{"-M", "ctrl", "-M",  "alt", "-k",
                                               "f",  "-m",   "alt", "-m",  "ctrl"};

// Once the strength display shows, the program has bound its shortcuts.
bool shortcutsBound(const testing::SwayDesktop& sway) {
    return testing::eventually(
        [&] {
            typeInto(sway, {"-M", "ctrl", "-M", "alt", "-M", "shift", "-k", "equal", "-m", "shift",
                            "-m", "alt", "-m", "ctrl"});
            return testing::eventually([&] { return sway.pixel(530, 705).red < 60; }, 1s, 25ms);
        },
        30s, 25ms);
}

// The user's Control-Option-F, bound in a file the configuration includes, stays theirs: the
// program refuses the combination (and its probe says so), the key runs the user's command
// while the program runs and after it quits.
TEST_F(SwayEndToEndTest, AKeyTheUsersIncludedFileBindsStaysTheirsWhileAndAfterTheProgramRuns) {
    const std::string pressed = sway.runtimeDirectory() + "/pressed";
    std::filesystem::create_directories(sway.runtimeDirectory() + "/config.d");
    std::ofstream(sway.runtimeDirectory() + "/config.d/keys.conf")
        << "bindsym Ctrl+Alt+f exec touch " << pressed << "\n";
    std::ofstream(sway.runtimeDirectory() + "/config", std::ios::app)
        << "set $parts config.d\ninclude $parts/*.conf\n";
    sway.command("reload");
    const auto usersCommandRuns = [&] {
        std::filesystem::remove(pressed);
        return eventually(
            [&] {
                typeInto(sway, kControlOptionF);
                return eventually([&] { return std::filesystem::exists(pressed); }, 1s);
            },
            20s);
    };
    ASSERT_TRUE(usersCommandRuns()) << "the user's binding works before the program starts";

    ASSERT_NO_FATAL_FAILURE(twoWindowsInFocusMode());
    ASSERT_TRUE(shortcutsBound(sway)) << errorOutput();
    EXPECT_TRUE(usersCommandRuns()) << "while the program runs";
    auto environment = sway.clientEnvironment();
    environment.insert(environment.end(), {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                           "XDG_SESSION_TYPE=wayland", "QT_QPA_PLATFORM="});
    std::vector<std::string> probe{"env"};
    probe.insert(probe.end(), environment.begin(), environment.end());
    probe.insert(probe.end(), {LUMENVEIL_BINARY, "--hotkey-registration-probe"});
    const std::string lines = testing::runAndCapture(probe, "");
    const auto line = lines.find("CARBON_HOTKEY_PROBE key=3 ");
    ASSERT_NE(line, std::string::npos) << lines;
    EXPECT_EQ(lines.substr(line, lines.find('\n', line) - line).find("status=0"), std::string::npos)
        << "the probe calls Control-Option-F refused:\n"
        << lines;

    ::kill(program, SIGTERM);
    ::waitpid(program, nullptr, 0);
    program = -1;
    EXPECT_TRUE(usersCommandRuns()) << "after the program quit";
}

// A probe and the doctor beside the running program read what it holds instead of binding and
// unbinding its keys: its Control-Option-F still switches Focus mode off afterwards.
TEST_F(SwayEndToEndTest, TheProbeAndTheDoctorBesideTheRunningProgramLeaveItsShortcutsWorking) {
    ASSERT_NO_FATAL_FAILURE(twoWindowsInFocusMode());
    ASSERT_TRUE(shortcutsBound(sway)) << errorOutput();
    auto environment = sway.clientEnvironment();
    environment.insert(environment.end(), {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                           "XDG_SESSION_TYPE=wayland", "QT_QPA_PLATFORM="});
    for (const auto& [action, fine] :
         {std::pair{"--hotkey-registration-probe", "CARBON_HOTKEY_PROBE key=3 "},
          std::pair{"--doctor", "the running Lumenveil holds the 10 key combinations"}}) {
        std::vector<std::string> command{"env"};
        command.insert(command.end(), environment.begin(), environment.end());
        command.insert(command.end(), {LUMENVEIL_BINARY, action});
        const std::string said = testing::runAndCapture(command, "");
        EXPECT_NE(said.find(fine), std::string::npos) << said;
        EXPECT_EQ(said.find("status=-"), std::string::npos) << said;
        EXPECT_EQ(said.find("taken by another program"), std::string::npos) << said;
    }
    typeInto(sway, kControlOptionF);
    EXPECT_TRUE(eventually([&] { return near(sway.pixel(320, 400), kWhite, 4); }))
        << "Focus mode switched off: " << describe(sway.pixel(320, 400)) << "\n"
        << errorOutput();
}

} // namespace
} // namespace lumenveil
