// The bridge to our GNOME Shell extension while the Shell enables it: against a stand-in Shell on
// a private session bus, the open's answer comes once the extension's name comes (or its time ran
// out), from the main loop, which turns meanwhile.
#include "Eventually.h"
#include "VirtualDesktop.h"
#include "platform/wayland/gnome/GnomeShellBridge.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <sys/wait.h>
#include <unistd.h>

namespace lumenveil {
namespace {

using testing::eventually;

void end(pid_t& child) {
    if (child > 0) {
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
        child = -1;
    }
}

struct Case {
    const char* name;
    // The stand-in Shell's word: the extension's delay after EnableExtension, or "enabled".
    const char* shell;
    bool opened;
    // Whether the answer comes from open itself: nothing to wait for.
    bool atOnce;
    // The least time the answer takes.
    int atLeastMs;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class ExtensionEnablingTest : public ::testing::TestWithParam<Case> {
protected:
    // One bus for the process: Qt's session connection is made once.
    static void SetUpTestSuite() {
        char scratch[] = "/tmp/lumenveil-enabling-XXXXXX";
        ASSERT_TRUE(::mkdtemp(scratch));
        folder = scratch;
        const std::string address = "unix:path=" + folder + "/bus";
        bus = testing::spawnProgram(
            {"dbus-daemon", "--session", "--nofork", "--address=" + address}, {});
        ASSERT_TRUE(eventually([] { return std::filesystem::exists(folder + "/bus"); }));
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
    static void TearDownTestSuite() {
        end(bus);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    void TearDown() override {
        end(shell);
        // The next stand-in takes the names afresh.
        eventually([] {
            return !QDBusConnection::sessionBus().interface()->isServiceRegistered(
                QStringLiteral("org.gnome.Shell"));
        });
    }

    void startShell(const std::string& word) {
        const std::string ready = folder + "/shell-" + word;
        std::filesystem::remove(ready);
        const auto newest = gnome::supportedShells().newest;
        shell = testing::spawnProgram(
            {LUMENVEIL_FAKE_SHELL, ready, std::to_string(newest) + ".0", word},
            testing::SpawnOptions{{}, -1, folder + "/shell.log"});
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(ready); }));
    }

    static inline std::string folder;
    static inline pid_t bus = -1;
    pid_t shell = -1;
};

TEST_P(ExtensionEnablingTest, TheOpenIsAnsweredWhenTheExtensionsNameComesOrItsTimeRunsOut) {
    const Case c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startShell(c.shell));
    GnomeShellBridge bridge(GnomeShellBridge::Handlers{});
    std::optional<bool> opened;
    int turnsMeanwhile = 0;
    QTimer turning;
    QObject::connect(&turning, &QTimer::timeout, [&] { turnsMeanwhile += !opened; });
    turning.start(100);
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    bridge.open([&](bool answer) {
        opened = answer;
        loop.quit();
    });
    EXPECT_EQ(opened.has_value(), c.atOnce);
    if (!opened) {
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ASSERT_TRUE(opened.has_value()) << "no answer";
    EXPECT_EQ(*opened, c.opened) << bridge.problem();
    EXPECT_EQ(bridge.isOpen(), c.opened);
    EXPECT_GE(waited.elapsed(), c.atLeastMs);
    if (!c.atOnce) {
        EXPECT_GE(turnsMeanwhile, c.atLeastMs / 200) << "the loop turned while it waited";
    }
    if (!c.opened) {
        EXPECT_EQ(bridge.problem(),
                  "GNOME Shell did not enable the Lumenveil extension: enable it in the "
                  "Extensions application, or run \"gnome-extensions enable " +
                      bridge.uuid() + "\" (extensions may be turned off as a whole there)");
    }
}

INSTANTIATE_TEST_SUITE_P(Shells, ExtensionEnablingTest,
                         ::testing::Values(Case{"EnabledAlready", "enabled", true, true, 0},
                                           Case{"NameComesLater", "700", true, false, 600},
                                           Case{"NameNeverComes", "-1", false, false,
                                                GnomeShellBridge::kEnableWaitMs}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace lumenveil
