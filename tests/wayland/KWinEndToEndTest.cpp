// The lumenveil program in a headless KWin session, checked by reading the screen back: what
// the every-desktop table does not cover (Cover desktop, KWin's blur, a dragged window, a
// keep-above window over the border, the doctor).
#include "DoctorReport.h"
#include "Eventually.h"
#include "KWinDesktop.h"
#include "VirtualDesktop.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lumenveil {
namespace {

using Rgb = testing::KWinDesktop::Rgb;
using testing::describe;
using testing::near;
using namespace std::chrono_literals;

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlue{40, 80, 200};
constexpr Rgb kWallpaper{0x33, 0x99, 0x66};

class KWinEndToEndTest : public ::testing::Test {
protected:
    // `outputs`: side by side, 1024 x 768 each; `root`: where KWin runs.
    explicit KWinEndToEndTest(int outputs = 1, const testing::DebianRoot& root = {})
        : kwin(1024, 768, "339966", root, outputs) {}

    void SetUp() override {
        if (!kwin.isRunning()) {
            GTEST_SKIP() << "no headless KWin: " << kwin.whyNotRunning();
        }
        char scratch[] = "/tmp/lumenveil-kwin-e2e-XXXXXX";
        ASSERT_TRUE(::mkdtemp(scratch));
        home = scratch;
        std::filesystem::create_directories(home + "/config/lumenveil");
    }
    void TearDown() override {
        if (program > 0) {
            ::kill(program, SIGTERM);
            ::waitpid(program, nullptr, 0);
        }
        if (!home.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(home, ignored);
        }
    }

    std::vector<std::string> environment() const {
        auto entries = kwin.clientEnvironment();
        entries.insert(entries.end(),
                       {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config", "QT_QPA_PLATFORM="});
        return entries;
    }
    void start(const std::string& settings) {
        std::ofstream(home + "/config/lumenveil/settings.json") << settings;
        program = testing::spawnProgram({LUMENVEIL_BINARY},
                                        testing::SpawnOptions{environment(), -1, home + "/stderr"});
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

    // A white window on the left and a blue one on the right, the blue one clicked.
    void twoWindows() {
        kwin.openWindow("org.example.white", "ffffff");
        kwin.openWindow("org.example.blue", "2850c8");
        for (const auto& [id, x] :
             {std::pair{"org.example.white", 20}, {"org.example.blue", 540}}) {
            ASSERT_TRUE(eventually([&] { return kwin.windowRect(id).has_value(); }, 6s)) << id;
            kwin.place(id, x, 120, 440, 400);
        }
        ASSERT_TRUE(eventually([&] {
            return near(kwin.pixel(240, 320), kWhite, 0) && near(kwin.pixel(760, 320), kBlue, 0);
        }));
        kwin.click(700, 300);
    }

    testing::KWinDesktop kwin;
    std::string home;
    pid_t program = -1;
};

// Cover desktop lays its colour over the wallpaper and leaves every window alone.
TEST_F(KWinEndToEndTest, CoverDesktopLeavesTheWindowsAlone) {
    ASSERT_NO_FATAL_FAILURE(twoWindows());
    start(R"({"desktopCoverEnabled": true})");
    // The cover colour 1C1C1E at the light strength of 0.45 over the wallpaper.
    const Rgb covered{40, 97, 69};
    EXPECT_TRUE(eventually([&] { return near(kwin.pixel(5, 5), covered, 2); }))
        << describe(kwin.pixel(5, 5)) << errorOutput();
    EXPECT_TRUE(near(kwin.pixel(240, 320), kWhite, 0)) << describe(kwin.pixel(240, 320));
    EXPECT_TRUE(near(kwin.pixel(760, 320), kBlue, 0)) << describe(kwin.pixel(760, 320));
}

// The wallpaper background shows the picture Plasma's desktop settings name.
TEST_F(KWinEndToEndTest, TheWallpaperBackgroundShowsPlasmasPicture) {
    ASSERT_NO_FATAL_FAILURE(twoWindows());
    const std::string picture = home + "/green.png";
    testing::runAndCapture({"convert", "-size", "64x64", "xc:#28a03c", picture}, "");
    std::ofstream(home + "/config/plasma-org.kde.plasma.desktop-appletsrc")
        << "[Containments][1][Wallpaper][org.kde.image][General]\nImage=file://" << picture << "\n";
    start(R"({"focusModeEnabled": true, "backgroundMode": "wallpaper"})");
    // The picture at 65 % under the light strength of 0.45, over the white window.
    const Rgb tinted{static_cast<int>(255 * 0.55 + 0x28 * 0.65 * 0.45 + 0.5),
                     static_cast<int>(255 * 0.55 + 0xa0 * 0.65 * 0.45 + 0.5),
                     static_cast<int>(255 * 0.55 + 0x3c * 0.65 * 0.45 + 0.5)};
    EXPECT_TRUE(eventually([&] { return near(kwin.pixel(240, 320), tinted, 6); }))
        << describe(kwin.pixel(240, 320)) << " " << describe(tinted) << "\n"
        << errorOutput();
    EXPECT_TRUE(near(kwin.pixel(760, 320), kBlue, 0)) << describe(kwin.pixel(760, 320));
}

// KWin blurs behind Blur background's panel, over the other window and the wallpaper, and
// never behind the active window's hole.
TEST_F(KWinEndToEndTest, KWinBlursEverythingButTheActiveWindow) {
    ASSERT_NO_FATAL_FAILURE(twoWindows());
    start(R"({"blurBackgroundEnabled": true})");
    // Far from any window the wallpaper is only frosted; next to the white window's edge the
    // blur carries some of its white into the wallpaper.
    const auto frosted = [&] { return kwin.pixel(5, 700); };
    const auto besideWhite = [&] { return kwin.pixel(20 + 440 + 2, 320); };
    EXPECT_TRUE(eventually([&] {
        return frosted().green < kWallpaper.green - 20 && besideWhite().red > frosted().red + 20;
    })) << "frosted "
        << describe(frosted()) << ", beside the white window " << describe(besideWhite()) << "\n"
        << errorOutput();
    EXPECT_TRUE(near(kwin.pixel(760, 320), kBlue, 0)) << describe(kwin.pixel(760, 320));
}

// A window dragged by its title bar takes its hole along: sharp at its new place, and its
// old place tinted.
TEST_F(KWinEndToEndTest, TheHoleFollowsADraggedWindow) {
    ASSERT_NO_FATAL_FAILURE(twoWindows());
    start(R"({"focusModeEnabled": true})");
    ASSERT_TRUE(eventually([&] { return kwin.pixel(240, 320).green < 200; })) << errorOutput();
    // The title bar, 100 points left and 150 down in twenty steps.
    kwin.tool({"drag", "700", "135", "600", "285", "20"});
    EXPECT_TRUE(eventually([&] {
        return near(kwin.pixel(760 - 100, 320 + 150), kBlue, 0) &&
               kwin.pixel(970, 140).green < kWallpaper.green - 20;
    })) << describe(kwin.pixel(660, 470))
        << " " << describe(kwin.pixel(970, 140));
}

// The border lies just above the active window, as on X11: a keep-above window over part of
// its left edge keeps its own pixels there, and the border shows along the rest of the edge.
TEST_F(KWinEndToEndTest, AKeepAboveWindowOverTheActiveOneCoversItsBorder) {
    ASSERT_NO_FATAL_FAILURE(twoWindows());
    kwin.openWindow("org.example.red", "c83228");
    ASSERT_TRUE(eventually([&] { return kwin.windowRect("org.example.red").has_value(); }, 6s));
    kwin.keepAbove("org.example.red");
    // Over the blue window's left edge (x 540), from y 300 down to 450.
    kwin.place("org.example.red", 440, 300, 200, 150);
    const Rgb red{0xc8, 0x32, 0x28};
    ASSERT_TRUE(eventually([&] { return near(kwin.pixel(542, 400), red, 0); }));
    start(R"({"activeWindowBorderEnabled": true, "activeWindowBorderColor": "FF00FFFF",
              "activeWindowBorderWidth": 4})");
    kwin.click(760, 200);
    const Rgb magenta{255, 0, 255};
    EXPECT_TRUE(eventually([&] { return near(kwin.pixel(542, 200), magenta, 2); }))
        << "the border shows where nothing covers it: " << describe(kwin.pixel(542, 200)) << "\n"
        << errorOutput();
    EXPECT_TRUE(near(kwin.pixel(542, 400), red, 2))
        << "the keep-above window's own pixels: " << describe(kwin.pixel(542, 400));
}

// The doctor names KWin's script, its blur and its shortcut service, alone and beside the
// running program (which holds the script's D-Bus name and the shortcuts).
TEST_F(KWinEndToEndTest, TheDoctorChecksWhatTheOverlaysNeedOfKWin) {
    for (const bool beside : {false, true}) {
        if (beside) {
            start(R"({"focusModeEnabled": true})");
            ASSERT_TRUE(eventually([&] { return errorOutput().find("tray") != std::string::npos; }))
                << "the program started";
        }
        const auto [checks, report] = testing::runDoctor(LUMENVEIL_BINARY, environment());
        EXPECT_EQ(checks.at("session").first, "ok") << report;
        EXPECT_NE(checks.at("session").second.find("KWin"), std::string::npos) << report;
        EXPECT_EQ(checks.at("layer shell").first, "ok");
        EXPECT_EQ(checks.at("window script").first, "ok") << report;
        EXPECT_EQ(checks.at("blur").first, "ok") << checks.at("blur").second;
        EXPECT_EQ(checks.at("shortcut service").first, "ok");
        EXPECT_EQ(checks.at("shortcuts").first, "ok") << report;
        EXPECT_EQ(checks.at("tray").first, "warning") << "no panel runs here";
    }
}

// A probe and the doctor beside the running program say what it holds and what another
// component took from it (by that component's name), without registering or removing anything:
// afterwards the program's Control-Option-F still switches Focus mode off.
TEST_F(KWinEndToEndTest, TheProbeAndTheDoctorBesideTheProgramReportItsShortcutsAndLeaveThem) {
    // Another program's component holds Control-Option-D, as a KDE application's would.
    const auto accel = [&](const std::string& method, const std::vector<std::string>& arguments) {
        std::vector<std::string> command{"env",
                                         "DBUS_SESSION_BUS_ADDRESS=" + kwin.bus(),
                                         "gdbus",
                                         "call",
                                         "--session",
                                         "-d",
                                         "org.kde.kglobalaccel",
                                         "-o",
                                         "/kglobalaccel",
                                         "-m",
                                         "org.kde.KGlobalAccel." + method};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return testing::runAndCapture(command, "");
    };
    const std::string taker = "['org.example.taker', 'take', 'Taker', 'Take it']";
    accel("doRegister", {taker});
    // Qt's Control, Alt and D; present (2).
    const std::string given = accel("setShortcut", {taker, "[201326660]", "2"});
    ASSERT_NE(given.find("201326660"), std::string::npos) << given;
    ASSERT_NO_FATAL_FAILURE(twoWindows());
    start(R"({"focusModeEnabled": true})");
    ASSERT_TRUE(eventually([&] { return kwin.pixel(240, 320).green < 200; })) << errorOutput();
    ASSERT_TRUE(eventually([&] {
        return errorOutput().find("Ctrl+Alt+D is taken by another program") != std::string::npos;
    })) << errorOutput();

    // Key 2 is D, 6144 Control and Option.
    const auto probe = testing::runHotkeyProbe(LUMENVEIL_BINARY, environment());
    EXPECT_EQ(probe.statuses.size(), 10u) << probe.text;
    EXPECT_EQ(probe.refused(), (std::map<std::pair<int, int>, int>{{{2, 6144}, -9878}}))
        << probe.text;
    const auto [checks, report] = testing::runDoctor(LUMENVEIL_BINARY, environment());
    ASSERT_TRUE(checks.contains("shortcuts")) << report;
    EXPECT_EQ(checks.at("shortcuts").first, "warning") << report;
    EXPECT_NE(checks.at("shortcuts").second.find("Ctrl+Alt+D (Taker's “Take it”)"),
              std::string::npos)
        << report;
    EXPECT_NE(checks.at("shortcuts").second.find("the running Lumenveil holds the other 9"),
              std::string::npos)
        << report;

    kwin.keys({29, 56, 33});
    EXPECT_TRUE(eventually([&] { return near(kwin.pixel(240, 320), kWhite, 0); }))
        << "Focus mode switched off: " << describe(kwin.pixel(240, 320)) << "\n"
        << errorOutput();
}

// What lies in front of the active window on the other output: a dock, as a Plasma panel is,
// or a window kept above the others; on this machine's KWin or a root's.
enum class InFront { dock, keptAbove };
struct TwoOutputsCase {
    InFront inFront;
    const char* root;
};

// Two outputs, the active window and the pointer on the left one, a dock or a window kept above
// on the right one: the display a person works on is the pointer's, whatever lies in front.
class KWinTwoOutputsTest : public KWinEndToEndTest,
                           public ::testing::WithParamInterface<TwoOutputsCase> {
protected:
    KWinTwoOutputsTest()
        : KWinEndToEndTest(2, *GetParam().root ? testing::DebianRoot::named(GetParam().root)
                                               : testing::DebianRoot()) {}
};

// With "Active display only", Focus mode's tint and the strength display go to the output under
// the pointer, and follow the pointer onto the other output.
TEST_P(KWinTwoOutputsTest, TheTintAndTheStrengthDisplayGoWhereThePointerIs) {
    constexpr Rgb kRed{200, 50, 50};
    // Over the right output's wallpaper, clear of the dock and of the window kept above.
    constexpr int kRightX = 1024 + 100, kRightY = 100;
    if (GetParam().inFront == InFront::dock) {
        kwin.openDock("c83232", 1);
        ASSERT_TRUE(eventually([&] { return near(kwin.pixel(1536, 768 - 20), kRed, 0); }))
            << "the dock shows: " << describe(kwin.pixel(1536, 768 - 20));
    } else {
        kwin.openWindow("org.example.above", "c83232");
        ASSERT_TRUE(eventually([&] { return kwin.windowRect("org.example.above").has_value(); }));
        kwin.place("org.example.above", 1024 + 300, 200, 400, 300);
        kwin.keepAbove("org.example.above");
        ASSERT_TRUE(eventually([&] { return near(kwin.pixel(1024 + 500, 350), kRed, 0); }))
            << "the window kept above shows: " << describe(kwin.pixel(1024 + 500, 350));
    }
    // Low enough that the strength display (x 387 to 637, y 626 to 688) lies over them.
    kwin.openWindow("org.example.white", "ffffff");
    kwin.openWindow("org.example.blue", "2850c8");
    for (const auto& [id, x] : {std::pair{"org.example.white", 20}, {"org.example.blue", 540}}) {
        ASSERT_TRUE(eventually([&] { return kwin.windowRect(id).has_value(); }, 6s)) << id;
        kwin.place(id, x, 300, 440, 440);
    }
    ASSERT_TRUE(eventually([&] {
        return near(kwin.pixel(240, 500), kWhite, 0) && near(kwin.pixel(760, 500), kBlue, 0);
    }));
    kwin.click(700, 500);
    start(R"({"focusModeEnabled": true, "allDisplays": false})");
    const auto leftTinted = [&] { return kwin.pixel(240, 500).green < 200; };
    const auto rightTinted = [&] {
        return kwin.pixel(kRightX, kRightY).green < kWallpaper.green - 20;
    };
    EXPECT_TRUE(eventually([&] { return leftTinted() && near(kwin.pixel(760, 500), kBlue, 0); }))
        << "the left output, the pointer's, is tinted: " << describe(kwin.pixel(240, 500)) << "\n"
        << errorOutput();
    EXPECT_TRUE(near(kwin.pixel(kRightX, kRightY), kWallpaper, 2))
        << "the right output is not: " << describe(kwin.pixel(kRightX, kRightY));
    // The strength display's dark grey over the tinted white window, on the left output only.
    const std::vector<int> raise{29, 56, 42, 13};
    EXPECT_TRUE(eventually(
        [&] {
            kwin.keys(raise);
            return eventually([&] { return kwin.pixel(400, 675).red < 60; }, 3s);
        },
        30s))
        << describe(kwin.pixel(400, 675)) << "\n"
        << errorOutput();
    EXPECT_TRUE(near(kwin.pixel(1024 + 400, 675), kWallpaper, 2))
        << "nothing on the right output: " << describe(kwin.pixel(1024 + 400, 675));
    // The pointer onto the right output takes the tint along.
    kwin.move(kRightX, kRightY + 200);
    EXPECT_TRUE(eventually([&] { return rightTinted() && near(kwin.pixel(240, 500), kWhite, 0); }))
        << "right " << describe(kwin.pixel(kRightX, kRightY)) << ", white window "
        << describe(kwin.pixel(240, 500));
}

INSTANTIATE_TEST_SUITE_P(
    KWin, KWinTwoOutputsTest,
    ::testing::Values(TwoOutputsCase{InFront::dock, ""}, TwoOutputsCase{InFront::keptAbove, ""},
                      // Unstable's newest. KWin 6.3 (trixie) nested in sway with two outputs
                      // now and then leaves the output the pointer left unpainted (1 run in 6).
                      TwoOutputsCase{InFront::dock, "sid"}),
    [](const auto& kind) {
        const std::string root = *kind.param.root ? std::string("_") + kind.param.root : "";
        return (kind.param.inFront == InFront::dock ? "ADock" : "AWindowKeptAbove") + root;
    });

} // namespace
} // namespace lumenveil
