#include "app/AppDelegate.h"

#include "app/LumenveilApp.h"
#include "app/MenuBar.h"
#include "app/SettingsWindow.h"
#include "platform/fake/FakePlatform.h"
#include "prefs/SettingsStore.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>

namespace lumenveil {
namespace {

// Counts calls in a struct owned by the test, because the app owns the menu bar and may destroy it
// before the test reads the numbers.
struct FakeMenuBar final : MenuBar {
    struct Counts {
        int toggleAll = 0;
        int tearDown = 0;
    };
    explicit FakeMenuBar(Counts& c)
        : counts(c) {}
    void toggleAll() override { ++counts.toggleAll; }
    void tearDown() override { ++counts.tearDown; }
    Counts& counts;
};

// Writes one entry per call into the test's list, such as "front" for show(true) or "behind page
// 1" for showTab with page 1 and activate false.
struct FakeSettingsWindow final : SettingsWindow {
    void show(bool activate) override { shown.push_back(activate ? "front" : "behind"); }
    void showTab(SettingsTab tab, bool activate) override {
        shown.push_back(std::string(activate ? "front" : "behind") + " page " +
                        std::to_string(static_cast<int>(tab)));
    }
    std::vector<std::string>& shown;
    explicit FakeSettingsWindow(std::vector<std::string>& s)
        : shown(s) {}
};

class AppDelegateTest : public ::testing::Test {
protected:
    // Builds an app without launching it, so a test can still change settings or take actions from
    // the delegate. The components capture the fixture, which therefore has to outlive the app.
    std::unique_ptr<LumenveilApp> makeApp(std::vector<std::string> arguments) {
        // As in argv, the program's name comes first and the switches follow it.
        arguments.insert(arguments.begin(), "lumenveil");
        LumenveilApp::Components components;
        components.hotkeyRegistrationProbe = [this] { probesRun.push_back("hotkey"); };
        components.wallpaperProbe = [this] { probesRun.push_back("wallpaper"); };
        components.makeMenuBar = [this](AppDelegate&) {
            return std::make_unique<FakeMenuBar>(menu);
        };
        components.makeSettingsWindow = [this](AppDelegate&) {
            return std::make_unique<FakeSettingsWindow>(windowShown);
        };
        return std::make_unique<LumenveilApp>(fake.platform(), store, arguments,
                                              std::move(components));
    }

    FakePlatform fake;
    SettingsStore store{fake.mainLoop};
    std::vector<std::string> probesRun;
    std::vector<std::string> windowShown;
    FakeMenuBar::Counts menu;
};

TEST_F(AppDelegateTest, HotkeyProbeWinsOverTheWallpaperProbeAndNothingElseStarts) {
    auto app = makeApp({"--wallpaper-probe", "--start-inactive", "--hotkey-registration-probe"});
    store.setBool("focusModeEnabled", true);
    app->finishLaunching();
    // The wallpaper switch was given first, so it is precedence and not the order of the arguments
    // that decides.
    EXPECT_EQ(probesRun, std::vector<std::string>{"hotkey"});
    // Defaults are visible through object() once registered, as the launch test shows with 0.25,
    // so an empty result means that step did not run.
    EXPECT_FALSE(store.object("fadeDuration")) << "no default registered";
    EXPECT_TRUE(store.boolForKey("focusModeEnabled")) << "--start-inactive not applied";
    EXPECT_FALSE(app->shared().hasUpdateManager());
    EXPECT_EQ(app->appDelegate().menuController(), nullptr);
    EXPECT_EQ(fake.application.exitCode(), 0);
}

// The program's own hotkey probe asks for the five shortcuts and their defaults without making
// the hotkey controller or the overlay engine.
TEST_F(AppDelegateTest, TheHotkeyProbeMakesNoEngine) {
    // Made without components, so the program's own probe runs instead of a recorder.
    LumenveilApp app(fake.platform(), store, {"lumenveil", "--hotkey-registration-probe"});
    // Capturing has to begin before launching, because the probe prints during finishLaunching.
    testing::internal::CaptureStdout();
    app.finishLaunching();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("CARBON_HOTKEY_PROBE key=3 modifiers=6144"), std::string::npos) << out;
    EXPECT_FALSE(app.shared().hasEngine());
    EXPECT_FALSE(app.shared().hasHotkeyController());
}

// What a second start handed over: its page, in front or behind, and its effects-off switch.
TEST_F(AppDelegateTest, ASecondStartsSwitchesReachTheRunningProgram) {
    auto app = makeApp({});
    app->finishLaunching();
    // Set after launching, so only a reopen can have turned the switch off again.
    store.setBool("focusModeEnabled", true);
    store.setBool("blurBackgroundEnabled", true);
    app->appDelegate().reopen(HandOver{});
    app->appDelegate().reopen(HandOver{SettingsTab::focus, false, true});
    app->appDelegate().reopen(HandOver{std::nullopt, true, true});
    // The last member of HandOver puts the window behind, in both the second and the third call;
    // without a page, show is used instead of showTab. Three entries also mean that the launch
    // itself opened no window.
    EXPECT_EQ(windowShown, (std::vector<std::string>{"front", "behind page 1", "behind"}));
    EXPECT_FALSE(store.boolForKey("focusModeEnabled")) << "--start-inactive turned it off";
    EXPECT_TRUE(store.boolForKey("blurBackgroundEnabled")) << "as at a start, the three only";
}

TEST_F(AppDelegateTest, WallpaperProbeRunsAloneAndTerminates) {
    auto app = makeApp({"--wallpaper-probe"});
    app->finishLaunching();
    EXPECT_EQ(probesRun, std::vector<std::string>{"wallpaper"});
    EXPECT_EQ(fake.application.exitCode(), 0);
    EXPECT_EQ(menu.tearDown, 0) << "the shutdown sequence finds nothing to shut down";
}

TEST_F(AppDelegateTest, StartInactiveTurnsOffOnlyTheThreeMainEffects) {
    for (auto key : {"focusModeEnabled", "dimmingEnabled", "desktopCoverEnabled",
                     "blurBackgroundEnabled", "activeWindowBorderEnabled"}) {
        store.setBool(key, true);
    }
    store.setDictionary("allOffSnapshot", {{"focusModeEnabled", true}});
    auto app = makeApp({"--start-inactive"});
    app->finishLaunching();
    EXPECT_FALSE(store.boolForKey("focusModeEnabled"));
    EXPECT_FALSE(store.boolForKey("dimmingEnabled"));
    EXPECT_FALSE(store.boolForKey("desktopCoverEnabled"));
    EXPECT_TRUE(store.boolForKey("blurBackgroundEnabled"));
    EXPECT_TRUE(store.boolForKey("activeWindowBorderEnabled"));
    // The effects are switched off directly and not through the all-off toggle, which would have
    // used up this snapshot by restoring it.
    EXPECT_TRUE(store.hasStoredValue("allOffSnapshot")) << "no snapshot taken or deleted";
}

TEST_F(AppDelegateTest, LaunchRegistersDefaultsAndCreatesTheLongLivedObjectsOnce) {
    auto app = makeApp({});
    app->finishLaunching();
    EXPECT_EQ(store.object("fadeDuration"), SettingValue(0.25));
    // A default is a fallback for reading and is not written to the store, so a later change of
    // the default still reaches users who never set a value.
    EXPECT_FALSE(store.hasStoredValue("fadeDuration"));
    EXPECT_EQ(fake.updater.startCount, 1);
    EXPECT_NE(app->appDelegate().menuController(), nullptr);
    EXPECT_TRUE(app->appDelegate().hasTerminationSignal());
    EXPECT_FALSE(fake.application.exitCode());

    app->appDelegate().checkForUpdates();
    app->appDelegate().checkForUpdates();
    EXPECT_EQ(fake.updater.startCount, 1) << "the update manager exists once";
    EXPECT_EQ(fake.updater.checkCount, 2);
    // Each check also brings the application to the front, while launching alone does not.
    EXPECT_EQ(fake.application.activationCount(), 2);
}

TEST_F(AppDelegateTest, StepsKeepTheirOrderWhetherOrNotTheirPartsExist) {
    auto app = makeApp({});
    std::vector<std::string_view> names;
    // The steps are listed without launching, so the names are there before the update manager,
    // menu or engine exists.
    for (const auto& step : app->appDelegate().launchSteps()) {
        names.push_back(step.name);
    }
    // startInactive has to stay ahead of startOverlayEngine; otherwise the engine would start with
    // the effects that the switch is meant to keep off.
    EXPECT_EQ(names, (std::vector<std::string_view>{
                         "registerDefaults", "startInactive", "createUpdateManager",
                         "createMenuBar", "startOverlayEngine", "installHotkeys",
                         "installTerminationSignal", "showSettingsInBackground"}));
}

TEST_F(AppDelegateTest, SigtermRunsTheShutdownSequenceOnceOnALaterTurn) {
    auto app = makeApp({});
    app->finishLaunching();
    // raise returns after the handler has run, so the check below sees what the handler did by
    // itself. Without an installed handler the signal would end the test process.
    std::raise(SIGTERM);
    std::raise(SIGTERM);
    EXPECT_EQ(menu.tearDown, 0) << "nothing happens inside the signal handler";
    fake.mainLoop.runUntilIdle();
    // A signal after the shutdown must neither run the sequence again nor meet the default action,
    // which would kill the process.
    std::raise(SIGTERM);
    fake.mainLoop.runUntilIdle();
    EXPECT_EQ(menu.tearDown, 1);
    EXPECT_EQ(fake.application.exitCode(), 0);
    EXPECT_FALSE(store.boolForKey("focusModeEnabled")) << "no setting is reset or written";
}

TEST_F(AppDelegateTest, ToggleAllGoesThroughTheMenuAndNeedsTheDelegate) {
    auto app = makeApp({});
    // Taken before launching: the action looks for the menu on each call, so the same copy does
    // nothing now and works after the launch.
    auto action = app->appDelegate().toggleAllAction();
    action();
    EXPECT_EQ(menu.toggleAll, 0) << "no menu controller yet";
    app->finishLaunching();
    action();
    EXPECT_EQ(menu.toggleAll, 1);
    app.reset();
    // The action outlives the app here and must do nothing instead of reaching a destroyed
    // delegate.
    action();
    EXPECT_EQ(menu.toggleAll, 1) << "the action holds the delegate weakly";
}

TEST_F(AppDelegateTest, ReopeningReturnsFalse) {
    auto app = makeApp({});
    app->finishLaunching();
    // In AppKit, false from this callback tells the system not to add its own handling of the
    // reopen, whether or not windows are visible.
    EXPECT_FALSE(app->appDelegate().applicationShouldHandleReopen(true));
    EXPECT_FALSE(app->appDelegate().applicationShouldHandleReopen(false));
}

// The whole process: a real SIGTERM reaches the running loop, the shutdown sequence runs once
// and the process exits with status 0.
// SIGTERM from the session, Ctrl+C and a closed terminal all end the program in order.
class AppProcess : public ::testing::TestWithParam<int> {};

TEST_P(AppProcess, ASignalToEndWhileRunningExitsZeroAfterOneShutdown) {
    // This style runs the test binary anew for the child, which keeps threads and signal handlers
    // of the parent process out of it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int signal = GetParam();
    // The block runs in the child, so its counter never reaches this process. It is printed to
    // standard error instead, where the pattern looks for it, and the result of run becomes the
    // exit status.
    EXPECT_EXIT(
        {
            FakePlatform fake;
            SettingsStore store(fake.mainLoop);
            FakeMenuBar::Counts counts;
            LumenveilApp::Components components;
            components.makeMenuBar = [&](AppDelegate&) {
                return std::make_unique<FakeMenuBar>(counts);
            };
            LumenveilApp app(fake.platform(), store, {"lumenveil"}, std::move(components));
            // Two signals a while after launch, as a session manager might send them.
            auto timer = fake.mainLoop.schedule(5.0, 0, false, [signal] {
                // Both signals arrive within one callback, before the loop can begin the shutdown,
                // so the second one finds the first still pending.
                std::raise(signal);
                std::raise(signal);
            });
            const int code = app.run();
            std::cerr << "shutdowns=" << counts.tearDown << std::endl;
            std::exit(code);
        },
        ::testing::ExitedWithCode(0), "shutdowns=1");
}

// Each of these signals ends a process by default. A signal without a handler would kill the
// child, and ExitedWithCode(0) would not match.
INSTANTIATE_TEST_SUITE_P(Signals, AppProcess, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

} // namespace
} // namespace lumenveil
