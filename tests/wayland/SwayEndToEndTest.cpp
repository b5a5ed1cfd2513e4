// The lumenveil program in a headless sway session, checked by reading the screen back.
#include "SwayDesktop.h"
#include "VirtualDesktop.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lumenveil {
namespace {

using Rgb = testing::SwayDesktop::Rgb;
using testing::describe;
using testing::near;

// Focus mode's default tint over a colour: the panel's dark grey (1C1C1E at 65 %) at the light
// strength of 0.45, as on X11.
Rgb underFocusTint(const Rgb& c) {
    auto mix = [](int channel, double panel) {
        return static_cast<int>(channel * 0.55 + panel * 0.65 * 0.45 + 0.5);
    };
    return Rgb{mix(c.red, 0x1c), mix(c.green, 0x1c), mix(c.blue, 0x1e)};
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

    std::string errorOutput() const {
        std::ifstream in(home + "/stderr");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool eventually(const std::function<bool()>& check, int tries = 200) {
        for (int i = 0; i < tries; ++i) {
            if (check()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    static constexpr Rgb kWhite{255, 255, 255};
    static constexpr Rgb kBlue{0, 0, 255};
    testing::SwayDesktop sway;
    std::string home;
    pid_t program = -1;
};

// Two tiled windows side by side; the focused one stays sharp and the other is tinted, and
// the hole follows the focus.
TEST_F(SwayEndToEndTest, FocusModeTintsAllButTheFocusedWindowAndFollowsTheFocus) {
    sway.openWindow("org.example.white", "ffffff");
    ASSERT_TRUE(eventually([&] { return near(sway.pixel(640, 400), kWhite, 2); }));
    sway.openWindow("org.example.blue", "0000ff");
    ASSERT_TRUE(eventually([&] { return near(sway.pixel(960, 400), kBlue, 2); }));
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

// The shortcut is sway's own binding: pressing it (typed through sway's virtual keyboard)
// turns Focus mode on, and the binding goes when the program ends.
TEST_F(SwayEndToEndTest, ControlAltFTogglesFocusModeThroughSwaysBinding) {
    sway.openWindow("org.example.white", "ffffff");
    ASSERT_TRUE(eventually([&] { return near(sway.pixel(640, 400), kWhite, 2); }));
    sway.openWindow("org.example.blue", "0000ff");
    ASSERT_TRUE(eventually([&] { return near(sway.pixel(960, 400), kBlue, 2); }));
    start(R"({"focusModeEnabled": false})");
    // Once bound, the key reaches the program and the window beside the focused one is tinted.
    EXPECT_TRUE(eventually([&] {
        testing::runAndCapture({"env", "XDG_RUNTIME_DIR=" + sway.runtimeDirectory(),
                                "WAYLAND_DISPLAY=" + sway.displayName(), "wtype", "-M", "ctrl",
                                "-M", "alt", "f", "-m", "alt", "-m", "ctrl"},
                               "");
        // A press before the program bound the key does nothing: typed again after a while.
        return eventually([&] { return near(sway.pixel(320, 400), underFocusTint(kWhite), 4); },
                          60);
    })) << describe(sway.pixel(320, 400))
        << "\n"
        << errorOutput();
}

} // namespace
} // namespace lumenveil
