// The lumenveil program in a headless GNOME Shell with two monitors, checked by reading the
// screen back: what the every-desktop table does not cover (the second monitor, the overview,
// the Shell's blur, a keep-above window over the border, the extension switched off and on,
// the doctor).
#include "ChosenPicture.h"
#include "DoctorReport.h"
#include "Eventually.h"
#include "GnomeDesktop.h"
#include "VirtualDesktop.h"

#include <QImage>
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lumenveil {
namespace {

using Rgb = testing::GnomeDesktop::Rgb;
using testing::describe;
using testing::near;
using namespace std::chrono_literals;

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlue{40, 80, 200};
constexpr Rgb kWallpaper{0x33, 0x99, 0x66};
// The second monitor's middle: nothing but the wallpaper lies there.
constexpr int kSecondX = 1280 + 640;
constexpr int kSecondY = 400;

class GnomeEndToEndTest : public ::testing::Test {
protected:
    GnomeEndToEndTest() = default;
    // One monitor of that many device pixels, at the scale, of the Shell of a Debian root
    // (none: this machine's).
    GnomeEndToEndTest(int width, int height, testing::GnomeScaling scaling, const std::string& root)
        : gnome(1, width, height, "339966",
                root.empty() ? testing::DebianRoot() : testing::DebianRoot::named(root), scaling) {}
    // Two monitors side by side, of the Shell of a Debian root.
    explicit GnomeEndToEndTest(const testing::DebianRoot& root)
        : gnome(2, 1280, 800, "339966", root) {}

    void SetUp() override {
        if (!gnome.isRunning()) {
            GTEST_SKIP() << "no headless GNOME Shell: " << gnome.whyNotRunning();
        }
        char scratch[] = "/tmp/lumenveil-gnome-e2e-XXXXXX";
        ASSERT_TRUE(::mkdtemp(scratch));
        home = scratch;
        std::filesystem::create_directories(home + "/config/lumenveil");
    }
    void TearDown() override {
        stop();
        if (gnome.isRunning()) {
            EXPECT_EQ(gnome.extensionErrors(), "") << "our extension failed in the Shell";
        }
        if (!home.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(home, ignored);
        }
    }

    std::vector<std::string> environment() const {
        auto entries = gnome.clientEnvironment();
        entries.insert(entries.end(),
                       {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config", "QT_QPA_PLATFORM="});
        return entries;
    }
    void start(const std::string& settings) {
        std::ofstream(home + "/config/lumenveil/settings.json") << settings;
        program = testing::spawnProgram({LUMENVEIL_BINARY},
                                        testing::SpawnOptions{environment(), -1, home + "/stderr"});
    }
    void stop() {
        if (program > 0) {
            ::kill(program, SIGCONT);
            ::kill(program, SIGTERM);
            ::waitpid(program, nullptr, 0);
            program = -1;
        }
    }
    std::string errorOutput() const {
        std::ifstream in(home + "/stderr");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Each look is a screenshot taken by a process of its own, slow under software rendering:
    // one every 50 ms, for long enough.
    static bool eventually(const std::function<bool()>& check,
                           std::chrono::milliseconds timeout = 15s) {
        return testing::eventually(check, timeout, 50ms);
    }
    // Replaced whole, as a settings window saves it, so the program never reads half of it.
    void writeSettings(const std::string& settings) {
        const std::string file = home + "/config/lumenveil/settings.json";
        std::ofstream(file + ".new") << settings;
        std::filesystem::rename(file + ".new", file);
    }
    // The pixel once it has stayed the same for half a second (a fade has ended).
    std::optional<Rgb> settledPixel(int x, int y) {
        Rgb last = gnome.pixel(x, y);
        int same = 0;
        for (int i = 0; i < 200 && same < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const Rgb now = gnome.pixel(x, y);
            same = near(now, last, 0) ? same + 1 : 0;
            last = now;
        }
        return same >= 10 ? std::optional<Rgb>(last) : std::nullopt;
    }
    // The Shell's own D-Bus interfaces, as a program of the session calls them.
    std::string shellCall(const std::vector<std::string>& arguments) const {
        std::vector<std::string> command{"env",
                                         "DBUS_SESSION_BUS_ADDRESS=" + gnome.bus(),
                                         "gdbus",
                                         "call",
                                         "--session",
                                         "-d",
                                         "org.gnome.Shell",
                                         "-o",
                                         "/org/gnome/Shell",
                                         "-m"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return testing::runAndCapture(command, "");
    }
    bool overviewShows() const {
        return shellCall(
                   {"org.freedesktop.DBus.Properties.Get", "org.gnome.Shell", "OverviewActive"})
                   .find("true") != std::string::npos;
    }
    bool secondMonitorTinted() {
        const Rgb p = gnome.pixel(kSecondX, kSecondY);
        return p.green < kWallpaper.green - 30 && p.green > 0;
    }
    // A blue window, Focus mode on, and the tint over the second monitor.
    void focusModeOverABlueWindow() {
        gnome.openWindow("org.example.blue", "2850c8");
        ASSERT_TRUE(eventually([&] { return gnome.colourBounds("2850c8").has_value(); }));
        start(R"({"focusModeEnabled": true})");
        ASSERT_TRUE(eventually([&] { return secondMonitorTinted(); }))
            << describe(gnome.pixel(kSecondX, kSecondY)) << errorOutput();
        const auto blue = gnome.colourBounds("2850c8");
        ASSERT_TRUE(blue.has_value()) << "the focused window stays sharp";
    }

    testing::GnomeDesktop gnome;
    std::string home;
    pid_t program = -1;
};

// A window's centre, as the extension reports its frame.
std::optional<std::pair<int, int>> centreOf(const testing::GnomeDesktop& gnome,
                                            const std::string& appId) {
    const auto frame = gnome.reportedFrame(appId);
    if (!frame) {
        return std::nullopt;
    }
    return std::pair{(*frame)[0] + (*frame)[2] / 2, (*frame)[1] + (*frame)[3] / 2};
}

// When a window takes the focus, the extension moves the hole to it at once: the first frame is
// right even while the program cannot answer (stopped here).
TEST_F(GnomeEndToEndTest, TheHoleMovesToAClickedWindowBeforeTheProgramAnswers) {
    gnome.openWindow("org.example.white", "ffffff");
    ASSERT_TRUE(eventually([&] { return gnome.colourBounds("ffffff").has_value(); }));
    gnome.openWindow("org.example.blue", "2850c8");
    ASSERT_TRUE(eventually([&] { return gnome.colourBounds("2850c8").has_value(); }));
    start(R"({"focusModeEnabled": true})");
    std::optional<std::pair<int, int>> white, blue;
    ASSERT_TRUE(eventually([&] {
        white = centreOf(gnome, "org.example.white");
        blue = centreOf(gnome, "org.example.blue");
        return white && blue && near(gnome.pixel(blue->first, blue->second), kBlue, 2) &&
               !near(gnome.pixel(white->first, white->second), kWhite, 30);
    })) << errorOutput();
    ::kill(program, SIGSTOP);
    gnome.click(white->first, white->second);
    EXPECT_TRUE(eventually([&] {
        return near(gnome.pixel(white->first, white->second), kWhite, 2) &&
               !near(gnome.pixel(blue->first, blue->second), kBlue, 30);
    })) << "white "
        << describe(gnome.pixel(white->first, white->second)) << ", blue "
        << describe(gnome.pixel(blue->first, blue->second));
    ::kill(program, SIGCONT);
    EXPECT_TRUE(eventually([&] {
        return near(gnome.pixel(white->first, white->second), kWhite, 2) &&
               !near(gnome.pixel(blue->first, blue->second), kBlue, 30);
    })) << "the program's answer agrees";
}

// The border lies just above the active window, as on X11: a keep-above window over part of
// its right edge keeps its own pixels there, and the border shows along the rest of the edge.
TEST_F(GnomeEndToEndTest, AKeepAboveWindowOverTheActiveOneCoversItsBorder) {
    gnome.setSetting("org.gnome.desktop.wm.keybindings", "toggle-above",
                     "['<Control><Alt><Shift>a']");
    gnome.openWindow("org.example.blue", "2850c8");
    std::optional<std::array<int, 4>> blue, red;
    ASSERT_TRUE(eventually([&] { return (blue = gnome.colourBounds("2850c8")).has_value(); }));
    gnome.openWindow("org.example.red", "c83228");
    ASSERT_TRUE(eventually([&] { return (red = gnome.colourBounds("c83228")).has_value(); }));
    // The red one, focused, is kept above the others, and dragged by its title bar over the
    // lower half of the blue one's right edge.
    gnome.keys({29, 56, 42, 30});
    const auto [bx, by, bw, bh] = *blue;
    const int titleX = (*red)[0] + (*red)[2] / 2;
    const int titleY = (*red)[1] - 12;
    gnome.tool("drag " + std::to_string(titleX) + " " + std::to_string(titleY) + " " +
               std::to_string(titleX + bx + bw - 150 - (*red)[0]) + " " +
               std::to_string(titleY + by + bh / 2 - (*red)[1]) + " 30");
    ASSERT_TRUE(eventually([&] {
        red = gnome.colourBounds("c83228");
        return red && std::abs((*red)[0] - (bx + bw - 150)) < 10 &&
               std::abs((*red)[1] - (by + bh / 2)) < 10;
    })) << "the red window lies at "
        << (red ? std::to_string((*red)[0]) + "," + std::to_string((*red)[1]) : "none")
        << ", the blue one at " << bx << "," << by;
    start(R"({"activeWindowBorderEnabled": true, "activeWindowBorderColor": "FF00FFFF",
              "activeWindowBorderWidth": 4})");
    gnome.click(bx + 50, by + 50);
    std::optional<std::array<int, 4>> frame;
    ASSERT_TRUE(eventually([&] {
        return (frame = gnome.reportedFrame("org.example.blue")).has_value();
    })) << errorOutput();
    const int edge = (*frame)[0] + (*frame)[2] - 2;
    const Rgb magenta{255, 0, 255};
    EXPECT_TRUE(eventually([&] { return near(gnome.pixel(edge, by + 20), magenta, 2); }))
        << "the border shows where nothing covers it: " << describe(gnome.pixel(edge, by + 20))
        << "\n"
        << errorOutput();
    if (const char* shots = std::getenv("LUMENVEIL_SHOTS")) {
        gnome.screenshot(std::string(shots) + "/gnome-border-under-keep-above.png");
    }
    EXPECT_TRUE(near(gnome.pixel(edge, (*red)[1] + 50), Rgb{0xc8, 0x32, 0x28}, 2))
        << "the keep-above window's own pixels: " << describe(gnome.pixel(edge, (*red)[1] + 50));
}

// The tint hides while the overview shows, and shows again when it closes.
TEST_F(GnomeEndToEndTest, TheTintHidesWhileTheOverviewShows) {
    ASSERT_NO_FATAL_FAILURE(focusModeOverABlueWindow());
    // The Super key opens the overview, Escape closes it.
    gnome.keys({125});
    ASSERT_TRUE(eventually([&] { return overviewShows(); }));
    EXPECT_TRUE(eventually([&] { return !secondMonitorTinted(); }))
        << describe(gnome.pixel(kSecondX, kSecondY));
    gnome.keys({1});
    ASSERT_TRUE(eventually([&] { return !overviewShows(); }));
    EXPECT_TRUE(eventually([&] { return secondMonitorTinted(); }))
        << describe(gnome.pixel(kSecondX, kSecondY));
}

// The Shell disables its extensions around the lock screen and enables them again after: the
// extension forgets what it drew, and the program draws it again.
TEST_F(GnomeEndToEndTest, TheTintComesBackWhenTheShellEnablesTheExtensionAgain) {
    ASSERT_NO_FATAL_FAILURE(focusModeOverABlueWindow());
    shellCall({"org.gnome.Shell.Extensions.DisableExtension", gnome.extensionUuid()});
    EXPECT_TRUE(eventually([&] { return !secondMonitorTinted(); }));
    shellCall({"org.gnome.Shell.Extensions.EnableExtension", gnome.extensionUuid()});
    EXPECT_TRUE(eventually([&] { return secondMonitorTinted(); }))
        << describe(gnome.pixel(kSecondX, kSecondY)) << errorOutput();
    EXPECT_TRUE(
        near(gnome.pixel(kSecondX, kSecondY), gnome.pixel(kSecondX + 100, kSecondY + 100), 1));
}

// The Shell of this machine or of a root (each finds the pointer its own way).
class GnomeShellsTest : public GnomeEndToEndTest,
                        public ::testing::WithParamInterface<const char*> {
protected:
    GnomeShellsTest()
        : GnomeEndToEndTest(*GetParam() ? testing::DebianRoot::named(GetParam())
                                        : testing::DebianRoot()) {}

    // A white window and, to its right, the blue one, active, with Blur background on until
    // the white one shows frosted; their frames. The Shell stacks them edge to edge, which
    // counts as working side by side, so the blue one is dragged by its title bar well to the
    // right first.
    void frostBesideBlue(std::array<int, 4>& white, std::array<int, 4>& blue) {
        gnome.openWindow("org.example.white", "ffffff");
        ASSERT_TRUE(eventually([&] { return gnome.colourBounds("ffffff").has_value(); }));
        gnome.openWindow("org.example.blue", "2850c8");
        ASSERT_TRUE(eventually([&] { return gnome.colourBounds("2850c8").has_value(); }));
        const auto placed = *gnome.colourBounds("2850c8");
        dragTitleBar(placed, 500, 0);
        std::optional<std::array<int, 4>> moved;
        ASSERT_TRUE(eventually([&] {
            moved = gnome.colourBounds("2850c8");
            return moved && (*moved)[0] > placed[0] + 400;
        }));
        blue = *moved;
        start(R"({"blurBackgroundEnabled": true})");
        std::optional<std::array<int, 4>> frame;
        ASSERT_TRUE(eventually(
            [&] { return (frame = gnome.reportedFrame("org.example.white")).has_value(); }));
        white = *frame;
        ASSERT_TRUE(eventually([&] { return !near(centreColour(white), kWhite, 40); }))
            << describe(centreColour(white)) << errorOutput();
    }
    Rgb centreColour(const std::array<int, 4>& r) const {
        return gnome.pixel(r[0] + r[2] / 2, r[1] + r[3] / 2);
    }
    // Drags a window by its title bar, a step a frame for half a second.
    void dragTitleBar(const std::array<int, 4>& window, int dx, int dy) {
        const int x = window[0] + window[2] / 2;
        const int y = window[1] - 12;
        gnome.tool("drag " + std::to_string(x) + " " + std::to_string(y) + " " +
                   std::to_string(x + dx) + " " + std::to_string(y + dy) + " 30");
    }
};

// With "Active display only", Focus mode's tint and the strength display go to the monitor that
// holds the Shell's pointer, as the extension reports it, and follow the pointer onto the other
// monitor, away from the active window's.
TEST_P(GnomeShellsTest, TheTintAndTheStrengthDisplayGoToThePointersMonitor) {
    gnome.openWindow("org.example.blue", "2850c8");
    std::optional<std::array<int, 4>> blue;
    ASSERT_TRUE(eventually([&] { return (blue = gnome.colourBounds("2850c8")).has_value(); }));
    gnome.click((*blue)[0] + (*blue)[2] / 2, (*blue)[1] + (*blue)[3] / 2);
    // The first monitor's wallpaper beside the window.
    const int firstX =
        (*blue)[0] + (*blue)[2] + 40 < 1280 ? (*blue)[0] + (*blue)[2] + 40 : (*blue)[0] - 40;
    const int firstY = 600;
    const auto firstTinted = [&] {
        const Rgb p = gnome.pixel(firstX, firstY);
        return p.green < kWallpaper.green - 30 && p.green > 0;
    };
    start(R"({"focusModeEnabled": true, "allDisplays": false})");
    ASSERT_TRUE(eventually([&] { return firstTinted(); }))
        << describe(gnome.pixel(firstX, firstY)) << errorOutput();
    EXPECT_TRUE(near(gnome.pixel(kSecondX, kSecondY), kWallpaper, 2))
        << describe(gnome.pixel(kSecondX, kSecondY));
    gnome.tool("move " + std::to_string(kSecondX) + " " + std::to_string(kSecondY + 200));
    EXPECT_TRUE(eventually([&] {
        return secondMonitorTinted() && near(gnome.pixel(firstX, firstY), kWallpaper, 2);
    })) << "second monitor "
        << describe(gnome.pixel(kSecondX, kSecondY)) << ", first "
        << describe(gnome.pixel(firstX, firstY));
    // The strength display's dark grey (x 1795 to 2045, y 658 to 720), where the rest of the
    // monitor shows its tinted wallpaper, darkening as the strength rises.
    const auto shown = [&] {
        return !near(gnome.pixel(1280 + 530, 705), gnome.pixel(kSecondX, kSecondY), 6);
    };
    EXPECT_TRUE(eventually(
        [&] {
            gnome.keys({29, 56, 42, 13});
            return eventually(shown, 3s);
        },
        30s))
        << describe(gnome.pixel(1280 + 530, 705)) << " beside "
        << describe(gnome.pixel(kSecondX, kSecondY)) << "\n"
        << errorOutput();
    EXPECT_TRUE(near(gnome.pixel(530, 705), gnome.pixel(firstX, firstY), 2) ||
                near(gnome.pixel(530, 705), kBlue, 2))
        << "nothing on the first monitor: " << describe(gnome.pixel(530, 705));
}

// Blur background frosts the window beside the active one through the Shell's own blur: the
// white window turns grey, and its white spills over its edge onto the desktop, as a plain tint
// would not; the active window stays sharp.
TEST_P(GnomeShellsTest, BlurBackgroundFrostsTheOtherWindowAndSparesTheActiveOne) {
    std::array<int, 4> white{}, blue{};
    ASSERT_NO_FATAL_FAILURE(frostBesideBlue(white, blue));
    const int middleX = white[0] + white[2] / 2;
    const int middleY = white[1] + white[3] / 2;
    EXPECT_TRUE(near(centreColour(blue), kBlue, 2));
    // Right of the white window, level with its middle, lies only the desktop.
    const int right = white[0] + white[2];
    const Rgb spill = gnome.pixel(right + 8, middleY);
    const Rgb desktop = gnome.pixel(right + 300, middleY);
    EXPECT_GT(spill.red, desktop.red + 20)
        << "beside the edge " << describe(spill) << ", the desktop " << describe(desktop);
    // The frost is one blur for the whole panel: level with the hole's top edge, just below
    // the white window, the white's spill runs on without a step (where pieces of frost met, a
    // faint line showed, 11 levels high).
    const auto hole = gnome.reportedFrame("org.example.blue");
    ASSERT_TRUE(hole.has_value());
    const int seam = (*hole)[1];
    ASSERT_LT(std::abs(seam - (white[1] + white[3])), 60) << "the white window ends by it";
    int steepest = 0;
    int above = gnome.pixel(middleX, seam - 10).red;
    for (int y = seam - 9; y <= seam + 10; ++y) {
        const int here = gnome.pixel(middleX, y).red;
        steepest = std::max(steepest, std::abs(here - above));
        above = here;
    }
    EXPECT_LT(steepest, 6) << "the frost steps by " << steepest << " level with the hole's edge";
}

// A drag of the active window keeps the glass frosted: the place it left shows the frosted
// desktop, not the window, the window beside it stays frosted, and once the window rests on the
// other monitor its glow lies on that monitor's glass by its edge.
TEST_P(GnomeShellsTest, TheGlassStaysFrostedThroughADrag) {
    std::array<int, 4> white{}, blue{};
    ASSERT_NO_FATAL_FAILURE(frostBesideBlue(white, blue));
    // The frosted desktop, far from every window, on each monitor.
    const Rgb desktop = gnome.pixel(1250, 780);
    const Rgb otherDesktop = gnome.pixel(1280 + 1250, 780);
    const int middleY = blue[1] + blue[3] / 2;
    const int left = blue[0] + 40;
    dragTitleBar(blue, 1280 + 200 - blue[0], 0);
    std::optional<std::array<int, 4>> moved;
    ASSERT_TRUE(eventually([&] {
        moved = gnome.colourBounds("2850c8");
        return moved && (*moved)[0] > 1280 + 100;
    }));
    EXPECT_TRUE(eventually([&] { return near(gnome.pixel(left, middleY), desktop, 12); }))
        << "where the window was " << describe(gnome.pixel(left, middleY)) << ", the desktop "
        << describe(desktop);
    EXPECT_FALSE(near(centreColour(white), kWhite, 40)) << describe(centreColour(white));
    const int glowX = (*moved)[0] - 8;
    const int glowY = (*moved)[1] + (*moved)[3] / 2;
    const auto bluer = [](const Rgb& p) { return p.blue - p.green; };
    EXPECT_TRUE(eventually([&] {
        return bluer(gnome.pixel(glowX, glowY)) > bluer(otherDesktop) + 15;
    })) << "beside the window "
        << describe(gnome.pixel(glowX, glowY)) << ", the desktop " << describe(otherDesktop);
}

// With the two front windows sharp, a click on a third one brings every hole of the new focus
// in the frame the Shell shows the focus change in: the extension cuts what the program said
// that window's focus would bring, so the window that was active stays sharp as the second one,
// even while the program cannot answer (stopped here); and the program's answer agrees.
TEST_P(GnomeShellsTest, AClickBringsEveryHoleOfTheNewFocusAtOnce) {
    const std::pair<const char*, const char*> windows[] = {{"org.example.white", "ffffff"},
                                                           {"org.example.blue", "2850c8"},
                                                           {"org.example.red", "c83228"}};
    for (const auto& [appId, rgb] : windows) {
        gnome.openWindow(appId, rgb);
        ASSERT_TRUE(eventually([&, rgb = rgb] { return gnome.colourBounds(rgb).has_value(); }));
    }
    constexpr Rgb kRed{200, 50, 40};
    start(R"({"focusModeEnabled": true, "isolateCount": 2})");
    std::optional<std::pair<int, int>> white, blue, red;
    const auto sharp = [&](const std::optional<std::pair<int, int>>& at, const Rgb& own) {
        return near(gnome.pixel(at->first, at->second), own, 2);
    };
    const auto tinted = [&](const std::optional<std::pair<int, int>>& at, const Rgb& own) {
        return !near(gnome.pixel(at->first, at->second), own, 30);
    };
    // The last one opened is active, the one before it second: the first one is tinted.
    ASSERT_TRUE(eventually([&] {
        white = centreOf(gnome, "org.example.white");
        blue = centreOf(gnome, "org.example.blue");
        red = centreOf(gnome, "org.example.red");
        return white && blue && red && sharp(red, kRed) && sharp(blue, kBlue) &&
               tinted(white, kWhite);
    })) << errorOutput();
    ::kill(program, SIGSTOP);
    gnome.click(white->first, white->second);
    EXPECT_TRUE(eventually([&] { return sharp(white, kWhite) && tinted(blue, kBlue); }))
        << "white " << describe(gnome.pixel(white->first, white->second)) << ", blue "
        << describe(gnome.pixel(blue->first, blue->second));
    EXPECT_TRUE(sharp(red, kRed)) << "the window active before stays sharp: "
                                  << describe(gnome.pixel(red->first, red->second));
    ::kill(program, SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(sharp(white, kWhite) && sharp(red, kRed) && tinted(blue, kBlue))
        << "the program's answer agrees";
}

// The files in a folder, by name, with their sizes.
std::map<std::string, std::uintmax_t> filesIn(const std::string& folder) {
    std::map<std::string, std::uintmax_t> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        files[entry.path().filename().string()] = entry.file_size(ignored);
    }
    return files;
}

// The panels' pictures reach the Shell as files in the runtime directory (memory): compressed,
// only those the panels show (one per monitor here), the ones of a picture chosen before gone
// once the next shows, and every one gone when the program ends. The folder a Lumenveil that
// crashed left goes when the next one starts. Each part of the tint shows its own part of the
// picture: a picture purple on its left half and orange on its right shows so on both monitors,
// beside the active window's hole too.
TEST_P(GnomeShellsTest, OnlyThePicturesShownStayCompressedAndGoWithTheProgram) {
    const std::string crashed = gnome.runtimeDirectory() + "/lumenveil-pictures-999999";
    std::filesystem::create_directories(crashed);
    std::ofstream(crashed + "/1.png") << std::string(1 << 20, 'x');
    const auto picture = [&](const std::string& name, const std::string& left,
                             const std::string& right) {
        const std::string path = home + "/" + name + ".png";
        testing::runAndCapture({"convert", "-size", "64x64", "xc:#" + left, "(", "-size", "32x64",
                                "xc:#" + right, ")", "-geometry", "+32+0", "-composite", path},
                               "");
        return path;
    };
    const std::string halves = picture("halves", "800080", "ff8000");
    const std::string orange = picture("orange", "ff8000", "ff8000");
    gnome.openWindow("org.example.blue", "2850c8");
    ASSERT_TRUE(eventually([&] { return gnome.colourBounds("2850c8").has_value(); }));
    start(testing::focusOverPicture(halves));
    const std::string folder =
        gnome.runtimeDirectory() + "/lumenveil-pictures-" + std::to_string(program);
    // The picture shows through the desktop under the tint: the wallpaper's green with purple,
    // (65, 84, 93), or with orange, (103, 121, 56).
    const auto shows = [&](int x, int y, bool purpleOne) {
        const Rgb p = gnome.pixel(x, y);
        return purpleOne ? p.blue > p.green + 5 : p.red > 90 && p.blue < 70;
    };
    // Near the corners of each monitor, under its tint: the first monitor's hole lies between.
    const std::array<std::array<int, 3>, 4> halvesShown{
        {{100, 780, 1}, {1180, 780, 0}, {1280 + 100, kSecondY, 1}, {1280 + 1180, kSecondY, 0}}};
    ASSERT_TRUE(eventually([&] {
        return std::ranges::all_of(halvesShown,
                                   [&](const auto& at) { return shows(at[0], at[1], at[2] == 1); });
    })) << describe(gnome.pixel(100, 780))
        << " " << describe(gnome.pixel(1180, 780)) << " " << describe(gnome.pixel(1380, kSecondY))
        << " " << describe(gnome.pixel(1280 + 1180, kSecondY)) << errorOutput();
    const auto first = filesIn(folder);
    EXPECT_EQ(first.size(), 2u) << "one picture for each monitor's Focus panel";
    // Uncompressed, a picture of a monitor of 1280 × 800 is 4 MB.
    for (const auto& [name, size] : first) {
        EXPECT_LT(size, 100'000u) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(crashed));

    writeSettings(testing::focusOverPicture(orange));
    ASSERT_TRUE(eventually([&] { return shows(kSecondX, kSecondY, false); }))
        << describe(gnome.pixel(kSecondX, kSecondY));
    std::map<std::string, std::uintmax_t> second;
    EXPECT_TRUE(eventually([&] {
        second = filesIn(folder);
        return second.size() == 2u;
    })) << second.size()
        << " files";
    for (const auto& [name, size] : second) {
        EXPECT_FALSE(first.contains(name)) << name << " is the earlier picture's";
        EXPECT_LT(size, 100'000u) << name;
    }
    stop();
    EXPECT_FALSE(std::filesystem::exists(folder));
}

INSTANTIATE_TEST_SUITE_P(Gnome, GnomeShellsTest, ::testing::Values("", "trixie", "sid"),
                         [](const auto& root) {
                             return std::string("GnomeShell") +
                                    (*root.param ? std::string("_") + root.param : "");
                         });

// An extension installed but switched off is switched on by the program.
TEST_F(GnomeEndToEndTest, TheProgramEnablesItsExtension) {
    shellCall({"org.gnome.Shell.Extensions.DisableExtension", gnome.extensionUuid()});
    ASSERT_NE(shellCall({"org.gnome.Shell.Extensions.GetExtensionInfo", gnome.extensionUuid()})
                  .find("'state': <2.0>"),
              std::string::npos);
    gnome.openWindow("org.example.blue", "2850c8");
    ASSERT_TRUE(eventually([&] { return gnome.colourBounds("2850c8").has_value(); }));
    start(R"({"dimmingEnabled": true})");
    EXPECT_TRUE(eventually([&] { return secondMonitorTinted(); }))
        << describe(gnome.pixel(kSecondX, kSecondY)) << errorOutput();
    EXPECT_NE(shellCall({"org.gnome.Shell.Extensions.GetExtensionInfo", gnome.extensionUuid()})
                  .find("'state': <1.0>"),
              std::string::npos);
}

// The panels keep X11's order whichever was switched on last: Dim background over Cover
// desktop, so Cover switched off and on again leaves the background as it was.
TEST_F(GnomeEndToEndTest, APanelSwitchedOffAndOnAgainKeepsItsPlaceAmongTheOthers) {
    gnome.openWindow("org.example.blue", "2850c8");
    ASSERT_TRUE(eventually([&] { return gnome.colourBounds("2850c8").has_value(); }));
    const std::string both = R"({"dimmingEnabled": true, "desktopCoverEnabled": true})";
    start(both);
    ASSERT_TRUE(eventually([&] { return secondMonitorTinted(); }))
        << describe(gnome.pixel(kSecondX, kSecondY)) << errorOutput();
    const auto dimOverCover = settledPixel(kSecondX, kSecondY);
    ASSERT_TRUE(dimOverCover);

    writeSettings(R"({"dimmingEnabled": true, "desktopCoverEnabled": false})");
    ASSERT_TRUE(eventually([&] {
        return !near(gnome.pixel(kSecondX, kSecondY), *dimOverCover, 3);
    })) << describe(gnome.pixel(kSecondX, kSecondY));
    const auto dimOnly = settledPixel(kSecondX, kSecondY);
    ASSERT_TRUE(dimOnly);
    writeSettings(both);
    ASSERT_TRUE(eventually([&] { return !near(gnome.pixel(kSecondX, kSecondY), *dimOnly, 3); }));
    const auto after = settledPixel(kSecondX, kSecondY);
    ASSERT_TRUE(after);
    EXPECT_TRUE(near(*after, *dimOverCover, 2))
        << describe(*after) << " after, " << describe(*dimOverCover) << " before";
}

// A combination one of the Shell's own bindings holds is refused to the program, which says so.
TEST_F(GnomeEndToEndTest, ACombinationTheShellHoldsIsReportedAsTaken) {
    gnome.setSetting("org.gnome.desktop.wm.keybindings", "switch-to-workspace-2",
                     "['<Control><Alt>f']");
    gnome.openWindow("org.example.blue", "2850c8");
    ASSERT_TRUE(eventually([&] { return gnome.colourBounds("2850c8").has_value(); }));
    start(R"({"focusModeEnabled": true})");
    EXPECT_TRUE(eventually([&] {
        return errorOutput().find("Ctrl+Alt+F is taken by another program") != std::string::npos;
    })) << errorOutput();
    EXPECT_EQ(errorOutput().find("Ctrl+Alt+0 is taken"), std::string::npos) << errorOutput();
}

// The doctor names the Shell, the extension and the handshake, alone and beside the program.
TEST_F(GnomeEndToEndTest, TheDoctorChecksTheShellAndTheExtension) {
    for (const bool beside : {false, true}) {
        if (beside) {
            start(R"({"focusModeEnabled": true})");
            ASSERT_TRUE(eventually([&] { return errorOutput().find("tray") != std::string::npos; }))
                << "the program started";
            // That line comes before the program grabs its shortcuts: the doctor beside it runs
            // once it holds them all, else it reads the ones still to come as taken.
            testing::ProbeReport probe;
            ASSERT_TRUE(eventually([&] {
                probe = testing::runHotkeyProbe(LUMENVEIL_BINARY, environment());
                return probe.statuses.size() == 10 && probe.refused().empty();
            })) << probe.text
                << errorOutput();
        }
        const auto [checks, report] = testing::runDoctor(LUMENVEIL_BINARY, environment());
        ASSERT_TRUE(checks.contains("session")) << report;
        EXPECT_EQ(checks.at("session").first, "ok") << report;
        EXPECT_NE(checks.at("session").second.find("GNOME Shell 43"), std::string::npos) << report;
        EXPECT_NE(checks.at("extension").second.find(gnome.extensionUuid() + " "),
                  std::string::npos)
            << "the form this Shell runs: " << report;
        EXPECT_NE(checks.at("extension").second.find("enabled"), std::string::npos) << report;
        EXPECT_EQ(checks.at("handshake").first, "ok") << report;
        EXPECT_NE(checks.at("handshake").second.find(beside ? "running Lumenveil" : "version 1"),
                  std::string::npos)
            << report;
        EXPECT_EQ(checks.at("shortcuts").first, "ok") << report;
        EXPECT_EQ(checks.at("tray").first, "warning") << report;
        EXPECT_NE(report.find("GNOME shows no tray icons"), std::string::npos) << report;
    }
}

// What the strength display looks like on a screenshot: the bounds of the pixels that differ
// from the tinted desktop around it, and the steepest step in brightness from one pixel to the
// next along the rows of its text.
struct HudOnScreen {
    int left = 0, top = 0, width = 0, height = 0;
    int steepestStep = 0;
};

std::optional<HudOnScreen> hudOnScreen(const QImage& shot, QRect around, QPoint desktop) {
    const int background = qGreen(shot.pixel(desktop));
    int left = shot.width(), top = shot.height(), right = -1, bottom = -1;
    for (int y = around.top(); y <= around.bottom(); ++y) {
        for (int x = around.left(); x <= around.right(); ++x) {
            if (std::abs(qGreen(shot.pixel(x, y)) - background) > 8) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) {
        return std::nullopt;
    }
    HudOnScreen hud{left, top, right - left + 1, bottom - top + 1, 0};
    // The text's rows: the middle fifth of the display, clear of its rounded corners.
    for (int y = top + hud.height * 2 / 5; y < top + hud.height * 3 / 5; ++y) {
        for (int x = left + hud.width / 10; x < right - hud.width / 10; ++x) {
            hud.steepestStep = std::max(
                hud.steepestStep, std::abs(qGray(shot.pixel(x + 1, y)) - qGray(shot.pixel(x, y))));
        }
    }
    return hud;
}

struct ScaleCase {
    const char* label;
    testing::GnomeScaling scaling;
    const char* root = "";
};
void PrintTo(const ScaleCase& c, std::ostream* out) {
    *out << c.label;
}
class ScaledGnomeTest : public GnomeEndToEndTest, public ::testing::WithParamInterface<ScaleCase> {
protected:
    ScaledGnomeTest()
        : GnomeEndToEndTest(2560, 1600, GetParam().scaling, GetParam().root) {}
};

// On a monitor of scale 2 the strength display has the size it has on the Shell's own things,
// 500 × 124 device pixels, 160 above the bottom edge (80 points) and centred, whether the Shell
// lays the stage out in device pixels or scales the monitor's framebuffer; and its text is drawn
// with every one of those pixels: a letter's edge steps from the dark panel to white from one
// pixel to the next, where a picture of half the pixels enlarged would take two steps.
TEST_P(ScaledGnomeTest, TheStrengthDisplayIsDrawnAtTheMonitorsScale) {
    gnome.openWindow("org.example.blue", "2850c8");
    ASSERT_TRUE(eventually([&] { return gnome.colourBounds("2850c8").has_value(); }));
    start(R"({"focusModeEnabled": true})");
    // The Shell's screenshots of an area take it in points, two device pixels each.
    const auto pixel = [&](QPoint device) { return gnome.pixel(device.x() / 2, device.y() / 2); };
    const QPoint desktop(200, 1500);
    ASSERT_TRUE(eventually([&] {
        const Rgb there = pixel(desktop);
        return there.green > 0 && there.green < kWallpaper.green - 30;
    })) << describe(pixel(desktop))
        << errorOutput();
    // Control-Option-+ (Shift and "="), again while nothing shows: a press before the
    // shortcut is grabbed is lost.
    const auto hudShows = [&] {
        return std::abs(pixel(QPoint(1280, 1330)).green - pixel(desktop).green) > 8;
    };
    ASSERT_TRUE(eventually(
        [&] {
            gnome.keys({29, 56, 42, 13});
            return eventually(hudShows, 1500ms);
        },
        30s))
        << errorOutput();
    // The display in a whole screenshot once it is drawn there: the tint, darkening with the
    // strength, can tell the two looks above apart a moment before.
    const std::string file = home + "/hud.png";
    QImage shot;
    std::optional<HudOnScreen> hud;
    ASSERT_TRUE(eventually(
        [&] {
            gnome.screenshot(file);
            shot = QImage(QString::fromStdString(file));
            hud = hudOnScreen(shot, QRect(700, 1100, 1160, 480), desktop);
            return shot.width() != 2560 || hud.has_value();
        },
        1s))
        << errorOutput();
    if (const char* shots = std::getenv("LUMENVEIL_SHOTS")) {
        gnome.screenshot(std::string(shots) + "/gnome-hud-" + GetParam().label + ".png");
    }
    ASSERT_EQ(shot.width(), 2560) << "the screenshot has the device pixels";
    EXPECT_NEAR(hud->width, 500, 3);
    EXPECT_NEAR(hud->height, 124, 3);
    EXPECT_NEAR(hud->left + hud->width / 2, 1280, 3);
    EXPECT_NEAR(hud->top + hud->height, 1600 - 160, 3);
    EXPECT_GT(hud->steepestStep, 150) << "the text's sharpest edge";
}

INSTANTIATE_TEST_SUITE_P(GnomeScales, ScaledGnomeTest,
                         ::testing::Values(ScaleCase{"DevicePixelStage", {2, false}},
                                           ScaleCase{"ScaledFramebuffer", {2, true}},
                                           ScaleCase{
                                               "DevicePixelStage_trixie", {2, false}, "trixie"},
                                           ScaleCase{"ScaledFramebuffer_sid", {2, true}, "sid"}),
                         [](const auto& test) { return std::string(test.param.label); });

// A probe and the doctor beside the running program (the extension's one client) say what it
// holds and what the Shell refused it (by the binding that holds it), without grabbing or
// releasing anything: afterwards the program's Control-Option-F still switches Focus mode off.
TEST_F(GnomeEndToEndTest, TheProbeAndTheDoctorBesideTheProgramReportItsShortcutsAndLeaveThem) {
    gnome.setSetting("org.gnome.desktop.wm.keybindings", "switch-to-workspace-2",
                     "['<Control><Alt>d']");
    // The program and the probes read GNOME's settings where the Shell keeps them, as in a
    // session.
    auto session = environment();
    std::replace(session.begin(), session.end(), "XDG_CONFIG_HOME=" + home + "/config",
                 "XDG_CONFIG_HOME=" + gnome.configHome());
    std::filesystem::create_directories(gnome.configHome() + "/lumenveil");
    std::ofstream(gnome.configHome() + "/lumenveil/settings.json")
        << R"({"focusModeEnabled": true})";
    gnome.openWindow("org.example.blue", "2850c8");
    ASSERT_TRUE(eventually([&] { return gnome.colourBounds("2850c8").has_value(); }));
    program = testing::spawnProgram({LUMENVEIL_BINARY},
                                    testing::SpawnOptions{session, -1, home + "/stderr"});
    ASSERT_TRUE(eventually([&] { return secondMonitorTinted(); }))
        << describe(gnome.pixel(kSecondX, kSecondY)) << errorOutput();
    ASSERT_TRUE(eventually([&] {
        return errorOutput().find("Ctrl+Alt+D is taken by another program") != std::string::npos;
    })) << errorOutput();

    // Key 2 is D, 6144 Control and Option.
    const auto probe = testing::runHotkeyProbe(LUMENVEIL_BINARY, session);
    EXPECT_EQ(probe.statuses.size(), 10u) << probe.text;
    EXPECT_EQ(probe.refused(), (std::map<std::pair<int, int>, int>{{{2, 6144}, -9878}}))
        << probe.text;
    const auto [checks, report] = testing::runDoctor(LUMENVEIL_BINARY, session);
    ASSERT_TRUE(checks.contains("shortcuts")) << report;
    EXPECT_EQ(checks.at("shortcuts").first, "warning") << report;
    EXPECT_NE(checks.at("shortcuts").second.find("Ctrl+Alt+D (GNOME's “Switch to workspace 2”)"),
              std::string::npos)
        << report;
    EXPECT_NE(checks.at("shortcuts").second.find("the running Lumenveil holds the other 9"),
              std::string::npos)
        << report;

    // Control, Alt and F.
    gnome.keys({29, 56, 33});
    EXPECT_TRUE(eventually([&] { return !secondMonitorTinted(); }))
        << "Focus mode switched off: " << describe(gnome.pixel(kSecondX, kSecondY)) << "\n"
        << errorOutput();
}

} // namespace
} // namespace lumenveil
