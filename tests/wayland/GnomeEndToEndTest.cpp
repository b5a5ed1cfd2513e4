// The lumenveil program in a headless GNOME Shell with two monitors, checked by reading the
// screen back: what the every-desktop table does not cover (the second monitor, the overview,
// the Shell's blur, the extension switched off and on, the doctor).
#include "DoctorReport.h"
#include "GnomeDesktop.h"
#include "VirtualDesktop.h"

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

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlue{40, 80, 200};
constexpr Rgb kWallpaper{0x33, 0x99, 0x66};
// The second monitor's middle: nothing but the wallpaper lies there.
constexpr int kSecondX = 1280 + 640;
constexpr int kSecondY = 400;

class GnomeEndToEndTest : public ::testing::Test {
protected:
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
    bool eventually(const std::function<bool()>& check, int tries = 100) {
        for (int i = 0; i < tries; ++i) {
            if (check()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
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

// Blur background frosts the window beside the active one through the Shell's own blur: the
// white window turns grey, and its white spills over its edge onto the desktop, as a plain tint
// would not; the active window stays sharp.
TEST_F(GnomeEndToEndTest, BlurBackgroundFrostsTheOtherWindowAndSparesTheActiveOne) {
    gnome.openWindow("org.example.white", "ffffff");
    ASSERT_TRUE(eventually([&] { return gnome.colourBounds("ffffff").has_value(); }));
    gnome.openWindow("org.example.blue", "2850c8");
    ASSERT_TRUE(eventually([&] { return gnome.colourBounds("2850c8").has_value(); }));
    // The Shell stacks them edge to edge, which counts as working side by side: the blue one
    // is dragged by its title bar well to the right first, and is the active window.
    const auto placed = *gnome.colourBounds("2850c8");
    const int titleX = placed[0] + placed[2] / 2;
    const int titleY = placed[1] - 12;
    gnome.tool("drag " + std::to_string(titleX) + " " + std::to_string(titleY) + " " +
               std::to_string(titleX + 500) + " " + std::to_string(titleY) + " 30");
    std::optional<std::array<int, 4>> blue;
    ASSERT_TRUE(eventually([&] {
        blue = gnome.colourBounds("2850c8");
        return blue && (*blue)[0] > placed[0] + 400;
    }));
    start(R"({"blurBackgroundEnabled": true})");
    std::optional<std::array<int, 4>> white;
    ASSERT_TRUE(
        eventually([&] { return (white = gnome.reportedFrame("org.example.white")).has_value(); }));
    const int middleX = (*white)[0] + (*white)[2] / 2;
    const int middleY = (*white)[1] + (*white)[3] / 2;
    const auto whiteCentre = [&] { return gnome.pixel(middleX, middleY); };
    ASSERT_TRUE(eventually([&] { return !near(whiteCentre(), kWhite, 40); }))
        << describe(whiteCentre()) << errorOutput();
    EXPECT_TRUE(
        near(gnome.pixel((*blue)[0] + (*blue)[2] / 2, (*blue)[1] + (*blue)[3] / 2), kBlue, 2));
    // Right of the white window, level with its middle, lies only the desktop.
    const int right = (*white)[0] + (*white)[2];
    const Rgb spill = gnome.pixel(right + 8, middleY);
    const Rgb desktop = gnome.pixel(right + 300, middleY);
    EXPECT_GT(spill.red, desktop.red + 20)
        << "beside the edge " << describe(spill) << ", the desktop " << describe(desktop);
    // The frost around the hole is drawn in pieces, which meet level with the hole's top edge,
    // just below the white window. The white's spill runs on smoothly across that line instead
    // of stopping at it.
    const auto hole = gnome.reportedFrame("org.example.blue");
    ASSERT_TRUE(hole.has_value());
    const int seam = (*hole)[1];
    ASSERT_LT(std::abs(seam - ((*white)[1] + (*white)[3])), 60) << "the white window ends by it";
    int steepest = 0;
    int above = gnome.pixel(middleX, seam - 10).red;
    for (int y = seam - 9; y <= seam + 10; ++y) {
        const int here = gnome.pixel(middleX, y).red;
        steepest = std::max(steepest, std::abs(here - above));
        above = here;
    }
    EXPECT_LT(steepest, 25) << "the frost steps by " << steepest << " at the pieces' seam";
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

} // namespace
} // namespace lumenveil
