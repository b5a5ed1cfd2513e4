// The program on a wlroots compositor it cannot draw on (labwc from Debian 13), started as a
// menu or an autostart starts it: nobody reads standard error, so it says why where the user
// looks (a notification, else a window of its own), covers nothing and ends.
#include "Eventually.h"
#include "LabwcDesktop.h"
#include "VirtualDesktop.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lumenveil {
namespace {

using Rgb = testing::LabwcDesktop::Rgb;

bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// labwc runs from a Debian root, its clients through it: ten seconds for each state.
bool eventually(const std::function<bool()>& check) {
    return testing::eventually(check, std::chrono::seconds(10), std::chrono::milliseconds(25));
}

// How much of the screen differs from the plain desktop, and whether its edges do: a panel
// over the screen would change them, a window in its middle does not.
struct Change {
    double share = 0;
    bool edges = false;
};

Change changeFrom(const testing::LabwcDesktop::Screen& before,
                  const testing::LabwcDesktop::Screen& now) {
    Change change;
    if (now.width != before.width || now.height != before.height || now.width == 0) {
        return {1, true};
    }
    long changed = 0;
    for (int y = 0; y < now.height; ++y) {
        for (int x = 0; x < now.width; ++x) {
            if (!near(now.at(x, y), before.at(x, y), 2)) {
                ++changed;
                change.edges =
                    change.edges || x < 8 || y < 8 || x >= now.width - 8 || y >= now.height - 8;
            }
        }
    }
    change.share = static_cast<double>(changed) / (static_cast<double>(now.width) * now.height);
    return change;
}

class UnsupportedCompositorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!labwc.rootReady()) {
            GTEST_SKIP() << labwc.whyNotRunning();
        }
        ASSERT_TRUE(labwc.isRunning()) << labwc.whyNotRunning();
        char scratch[] = "/tmp/lumenveil-labwc-e2e-XXXXXX";
        ASSERT_TRUE(::mkdtemp(scratch));
        home = scratch;
        std::filesystem::create_directories(home + "/config/lumenveil");
        std::ofstream(home + "/config/lumenveil/settings.json") << R"({"focusModeEnabled": true})";
        plain = labwc.screen();
        ASSERT_GT(plain.width, 0);
    }
    void TearDown() override {
        for (const pid_t child : {program, notifications, bus}) {
            if (child > 0) {
                ::kill(child, SIGTERM);
                ::waitpid(child, nullptr, 0);
            }
        }
        if (!home.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(home, ignored);
        }
    }

    // As labwc's menu starts it: a Wayland client's environment and the session bus given.
    void start(const std::string& busAddress) {
        auto environment = labwc.clientEnvironment();
        environment.insert(environment.end(),
                           {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                            "DBUS_SESSION_BUS_ADDRESS=" + busAddress});
        program = testing::spawnProgram({LUMENVEIL_BINARY},
                                        testing::SpawnOptions{environment, -1, home + "/stderr"});
        ASSERT_GT(program, 0);
    }
    // The program's exit status once it ended; -1 while it runs.
    int exitStatus() {
        int status = 0;
        if (program <= 0 || ::waitpid(program, &status, WNOHANG) != program) {
            return -1;
        }
        program = -1;
        exited = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        return exited;
    }
    bool hasNoticeWindow() const {
        return labwc.toplevels().find("lumenveil\tLumenveil") != std::string::npos;
    }

    testing::LabwcDesktop labwc;
    testing::LabwcDesktop::Screen plain;
    std::string home;
    pid_t program = -1;
    pid_t notifications = -1;
    pid_t bus = -1;
    int exited = -1;
};

// No notification server answers (no session bus at all): an ordinary window names labwc and
// stays until the user closes it; then the program ends, having changed nothing else.
TEST_F(UnsupportedCompositorTest, WithoutNotificationsAWindowSaysWhyUntilTheUserClosesIt) {
    ASSERT_NO_FATAL_FAILURE(start("unix:path=" + home + "/no-bus"));
    ASSERT_TRUE(eventually([&] { return hasNoticeWindow(); }))
        << labwc.toplevels() << fileText(home + "/stderr");
    Change change;
    EXPECT_TRUE(eventually([&] {
        change = changeFrom(plain, labwc.screen());
        return change.share > 0.02;
    })) << "the window does not show";
    if (const char* shots = std::getenv("LUMENVEIL_SHOTS")) {
        labwc.screenshot(std::string(shots) + "/labwc-unsupported.png");
    }
    // A window of its own in the middle, not a panel over the screen.
    EXPECT_LT(change.share, 0.25);
    EXPECT_FALSE(change.edges);
    EXPECT_NE(fileText(home + "/stderr").find("its compositor (labwc) is not supported yet"),
              std::string::npos)
        << fileText(home + "/stderr");
    // It waits for the user.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(exitStatus(), -1);

    ASSERT_TRUE(labwc.closeToplevels("lumenveil"));
    EXPECT_TRUE(eventually([&] { return exitStatus() != -1; })) << "it kept running";
    EXPECT_EQ(exited, 1);
    EXPECT_TRUE(eventually([&] { return changeFrom(plain, labwc.screen()).share == 0; }));
}

// A notification server answers: the notification names labwc and what to do, no window shows,
// and the program ends once it is sent.
TEST_F(UnsupportedCompositorTest, ANotificationSaysWhyAndNoWindowShows) {
    const std::string address = "unix:path=" + home + "/bus";
    bus =
        testing::spawnProgram({"dbus-daemon", "--session", "--nofork", "--address=" + address}, {});
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(home + "/bus"); }));
    const std::string received = home + "/notifications";
    notifications = testing::spawnProgram(
        {LUMENVEIL_NOTIFICATION_SERVER, received},
        testing::SpawnOptions{{"DBUS_SESSION_BUS_ADDRESS=" + address}, -1, home + "/server.log"});
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(received); }))
        << fileText(home + "/server.log");

    ASSERT_NO_FATAL_FAILURE(start(address));
    bool windowSeen = false;
    EXPECT_TRUE(eventually([&] {
        windowSeen = windowSeen || hasNoticeWindow();
        return exitStatus() != -1;
    })) << "it kept running";
    EXPECT_EQ(exited, 1);
    const std::string said = fileText(received);
    EXPECT_NE(said.find("Lumenveil\tLumenveil cannot draw on labwc\t"), std::string::npos) << said;
    EXPECT_NE(said.find("labwc does not"), std::string::npos) << said;
    EXPECT_NE(said.find("log out"), std::string::npos) << said;
    EXPECT_FALSE(windowSeen);
    EXPECT_EQ(changeFrom(plain, labwc.screen()).share, 0);
}

} // namespace
} // namespace lumenveil
