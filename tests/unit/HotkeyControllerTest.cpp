#include "controls/HotkeyController.h"

#include "TestSupport.h"
#include "app/Doctor.h"
#include "app/ServiceSets.h"
#include "overlay/OverlayEngine.h"
#include "platform/fake/FakePlatform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumenveil {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each entry holds the symbol, the key code and whether Shift is needed to type it. Key 24 gives
// plus just with Shift, while 69 and 78 are the keypad's plus and minus.
const std::vector<LayoutSymbolKey> kUSSymbols{
    {"+", 24, true}, {"-", 27, false}, {"+", 69, false}, {"-", 78, false}};

TEST(LayoutAliases, DefaultShortcutsGetTheLayoutsOtherPlusAndMinusKeys) {
    // Key 24 types plus with Shift, so the shortcut is offered with Shift too: 6144 + 512 = 6656.
    // The keypad's key 69 needs no Shift and keeps 6144.
    EXPECT_THAT(strengthAliasShortcuts(StrengthDirection::increase, Shortcut{24, 6144}, kUSSymbols),
                ElementsAre(Shortcut{24, 6656}, Shortcut{69, 6144}));
    // With Shift already in the primary shortcut, the alias is the same key without it, so either
    // way of pressing works.
    EXPECT_THAT(strengthAliasShortcuts(StrengthDirection::increase, Shortcut{24, 6656}, kUSSymbols),
                ElementsAre(Shortcut{24, 6144}, Shortcut{69, 6144}));
    // Key 27 is the primary shortcut itself and is left out of its own aliases.
    EXPECT_THAT(strengthAliasShortcuts(StrengthDirection::decrease, Shortcut{27, 6144}, kUSSymbols),
                ElementsAre(Shortcut{78, 6144}));
    // The name is built from the direction as 1 or -1, the key code and the modifiers, so a
    // combination gets the same name whenever it is computed again.
    EXPECT_EQ(strengthAliasName(StrengthDirection::increase, {69, 6144}),
              "strengthAlias.1.69.6144");
    EXPECT_EQ(strengthAliasName(StrengthDirection::decrease, {78, 6144}),
              "strengthAlias.-1.78.6144");
}

TEST(LayoutAliases, UnshiftedPlusOnAnotherKeyAndUserChosenShortcuts) {
    auto symbols = kUSSymbols;
    symbols.push_back({"+", 30, false});
    // The new symbol was added last but its alias comes before that of key 69: the result goes by
    // key code, not by the order of the symbols.
    EXPECT_THAT(strengthAliasShortcuts(StrengthDirection::increase, Shortcut{24, 6656}, symbols),
                ElementsAre(Shortcut{24, 6144}, Shortcut{30, 6144}, Shortcut{69, 6144}));
    const Shortcut commandShiftK{40, carbon::cmdKey | carbon::shiftKey};
    // A combination other than the defaults is taken as the user's own choice and gets no aliases,
    // and neither does a cleared shortcut.
    EXPECT_THAT(strengthAliasShortcuts(StrengthDirection::increase, commandShiftK, symbols),
                IsEmpty());
    EXPECT_THAT(strengthAliasShortcuts(StrengthDirection::decrease, std::nullopt, symbols),
                IsEmpty());
}

TEST(LayoutAliases, ReadsEveryKeyUnshiftedBeforeShifted) {
    FakeKeyboardLayout layout;
    // The result goes by key code. Key 24 is marked true because its plus shows up just in the
    // shifted reading.
    EXPECT_EQ(readLayoutSymbols(layout),
              (std::vector<LayoutSymbolKey>{
                  {"+", 24, true}, {"-", 27, false}, {"+", 69, false}, {"-", 78, false}}));
    layout.available = false;
    // A layout that cannot be read yields an empty list, not a failure.
    EXPECT_TRUE(readLayoutSymbols(layout).empty());
}

TEST(FunctionKeyToggleTest, TogglesOncePerPress) {
    FunctionKeyToggle toggle;
    EXPECT_TRUE(toggle.handleEdge(true));
    EXPECT_FALSE(toggle.handleEdge(true)) << "still down";
    // A release toggles nothing itself, but it arms the toggle for the next press.
    EXPECT_FALSE(toggle.handleEdge(false));
    EXPECT_TRUE(toggle.handleEdge(true));
}

class HotkeyControllerTest : public ::testing::Test {
protected:
    // Gives the engine a frontmost app, process 100, that owns a window, then starts the engine
    // and installs the controller. The closing turn lets the work queued by both finish before a
    // test begins.
    HotkeyControllerTest() {
        fake.workspace.frontmostPID = 100;
        fake.windowServer.setWindows({FakeWindowServer::Window{1, 100, {100, 100, 800, 600}}});
        engine->start();
        controller->install([this] { ++toggleAllRuns; });
        fake.mainLoop.runUntilIdle();
    }
    // Returns whether the combination was grabbed at the time of the press. The turn afterwards
    // lets the setting changed by the shortcut reach the engine.
    bool press(std::uint32_t key, std::uint32_t modifiers) {
        const bool registered = fake.hotkeyService.press(key, modifiers);
        fake.mainLoop.runUntilIdle();
        return registered;
    }
    // Sends a modifier change as the monitor would report it. The flag tells whether fn is held
    // after the event, while keyCode names the key that moved, which may be another one, such as
    // Shift.
    void fn(std::uint16_t keyCode, bool down) {
        fake.functionKeyMonitor.emit(
            InputEvent{EventType::flagsChanged, keyCode, down ? kFunctionFlag : 0});
        fake.mainLoop.runUntilIdle();
    }

    // The order of these members matters: store uses the loop inside fake, and engine, shortcuts
    // and controller are built from the ones declared before them.
    FakePlatform fake;
    SettingsStore store{fake.mainLoop};
    std::shared_ptr<OverlayEngine> engine =
        OverlayEngine::create(overlayServices(fake.platform(), store, 4242), true);
    KeyboardShortcuts shortcuts{store, fake.hotkeyService};
    std::shared_ptr<HotkeyController> controller =
        HotkeyController::create({fake.mainLoop, store, shortcuts, fake.keyboardLayout,
                                  fake.functionKeyMonitor, fake.accessibilityTrust, *engine});
    // Counted by the callback given to install, since toggling everything is left to the caller
    // and leaves no trace in the controller.
    int toggleAllRuns = 0;
};

TEST_F(HotkeyControllerTest, DefaultsAreStoredAndEveryShortcutActs) {
    EXPECT_EQ(shortcuts.shortcut("toggleFocusMode"), (Shortcut{3, 6144}));
    // Installing writes the default into the store as JSON text holding the key code, so it
    // appears in the settings like a recorded shortcut.
    EXPECT_TRUE(store.stringForKey("shortcut.toggleAll")->find("carbonKeyCode") !=
                std::string::npos);

    EXPECT_TRUE(press(2, 6144));
    EXPECT_TRUE(store.boolForKey("dimmingEnabled"));
    // Looks past the stored switch to the engine, which has to have made its dim window by now.
    EXPECT_EQ(engine->backgroundDimWindows().size(), 1u) << "applied";
    press(2, 6144);
    EXPECT_FALSE(store.boolForKey("dimmingEnabled"));

    press(3, 6144);
    EXPECT_TRUE(store.boolForKey("focusModeEnabled"));
    press(29, 6144);
    EXPECT_EQ(toggleAllRuns, 1);

    // A press moves the strength by 0.05, so 0.98 would become 1.03 and is held at 1.0; in the
    // same way 0.03 less a step is held at 0.0.
    store.setDouble("dimIntensityLight", 0.98);
    press(24, 6656);
    EXPECT_EQ(store.object("dimIntensityLight"), SettingValue(1.0));
    store.setDouble("dimIntensityLight", 0.03);
    press(78, 6144) /* keypad minus alias */;
    EXPECT_EQ(store.object("dimIntensityLight"), SettingValue(0.0));
}

// "pinActiveWindow" has no combination until the user gives it one (in the Shortcuts tab or the
// settings file); then it is registered like the others, pauses with them and pins the active
// window.
TEST_F(HotkeyControllerTest, ThePinShortcutHasNoDefaultAndPinsOnceSet) {
    constexpr Shortcut kControlOptionP{35, 6144};
    EXPECT_EQ(shortcuts.shortcut("pinActiveWindow"), std::nullopt);
    EXPECT_FALSE(store.hasStoredValue("shortcut.pinActiveWindow"));
    const auto registered = fake.hotkeyService.totalRegistered();

    store.setString("shortcut.pinActiveWindow", encodeShortcut(kControlOptionP));
    fake.mainLoop.runUntilIdle();
    EXPECT_EQ(fake.hotkeyService.totalRegistered(), registered + 1);
    EXPECT_TRUE(press(35, 6144));
    EXPECT_EQ(engine->pinnedCount(), 1u);
    EXPECT_TRUE(engine->isActiveWindowPinned());

    controller->pauseForMenu();
    EXPECT_EQ(fake.hotkeyService.registeredCount(35, 6144), 0u);
    controller->resumeAfterMenu();
    EXPECT_TRUE(press(35, 6144));
    EXPECT_EQ(engine->pinnedCount(), 0u) << "pressed again, it unpins";

    shortcuts.setShortcut("pinActiveWindow", std::nullopt);
    EXPECT_FALSE(store.hasStoredValue("shortcut.pinActiveWindow")) << "no default to remember";
    EXPECT_EQ(fake.hotkeyService.registeredCount(35, 6144), 0u);
}

TEST_F(HotkeyControllerTest, AliasesFollowTheLayoutAndSkipOtherPrimaryShortcuts) {
    // The map is sorted by name as text, which puts "-1" before "1". Key 24 with 6656 is missing
    // because it is the primary shortcut.
    EXPECT_THAT(
        controller->aliases(),
        ElementsAre(std::pair<const std::string, Shortcut>{"strengthAlias.-1.78.6144", {78, 6144}},
                    std::pair<const std::string, Shortcut>{"strengthAlias.1.24.6144", {24, 6144}},
                    std::pair<const std::string, Shortcut>{"strengthAlias.1.69.6144", {69, 6144}}));

    // Gives toggleAll a combination that an alias holds. The primary shortcut wins, so the alias
    // has to go, both from the map and from the store.
    shortcuts.setShortcut("toggleAll", Shortcut{69, 6144});
    fake.mainLoop.runUntilIdle();
    EXPECT_FALSE(controller->aliases().contains("strengthAlias.1.69.6144"));
    EXPECT_FALSE(store.hasStoredValue("shortcut.strengthAlias.1.69.6144")) << "cleared";
    press(69, 6144);
    EXPECT_EQ(toggleAllRuns, 1) << "the combination belongs to toggleAll now";

    auto keys = fake.keyboardLayout.keys;
    // Key 30 now types plus without Shift, so the layout change has to bring an alias for it with
    // the plain Ctrl+Alt modifiers.
    keys[{30, false}] = "+";
    fake.keyboardLayout.switchTo(keys);
    fake.mainLoop.runUntilIdle();
    EXPECT_TRUE(controller->aliases().contains("strengthAlias.1.30.6144"));
    store.setDouble("dimIntensityLight", 0.5);
    press(30, 6144);
    // One step up from 0.5 shows that the new alias was really grabbed and acts, not just listed.
    EXPECT_DOUBLE_EQ(std::get<double>(*store.object("dimIntensityLight")), 0.55);
}

TEST_F(HotkeyControllerTest, UserChosenStrengthShortcutDropsThatDirectionsAliases) {
    shortcuts.setShortcut("increaseStrength", Shortcut{40, carbon::cmdKey | carbon::shiftKey});
    fake.mainLoop.runUntilIdle();
    for (const auto& [name, shortcut] : controller->aliases()) {
        // The dot after the 1 matters little here, but the missing minus does: names for
        // decreasing start with "strengthAlias.-1." and do not match.
        EXPECT_FALSE(name.starts_with("strengthAlias.1.")) << name;
    }
    EXPECT_FALSE(press(69, 6144)) << "keypad plus no longer registered";
    // The minus direction still has its default shortcut, so its keypad alias stays.
    EXPECT_TRUE(press(78, 6144));
}

TEST_F(HotkeyControllerTest, NothingFiresWhileTheMenuIsOpenAndAliasesWaitForTheResume) {
    controller->pauseForMenu();
    // Pausing gives the combinations back to the service instead of ignoring presses, so other
    // programs could receive them meanwhile.
    EXPECT_EQ(fake.hotkeyService.totalRegistered(), 0u);
    EXPECT_FALSE(press(3, 6144));
    auto keys = fake.keyboardLayout.keys;
    keys[{30, false}] = "+";
    fake.keyboardLayout.switchTo(keys);
    fake.mainLoop.runUntilIdle();
    // Computing aliases and grabbing them are separate steps: the layout change updates the map
    // during the pause, and the grab waits for the resume.
    EXPECT_TRUE(controller->aliases().contains("strengthAlias.1.30.6144")) << "computed";
    EXPECT_FALSE(press(30, 6144)) << "not enabled while paused";

    controller->resumeAfterMenu();
    EXPECT_TRUE(press(3, 6144));
    // This alias did not exist when the pause began, so resuming must use the current map and not
    // a list saved before it.
    EXPECT_TRUE(press(30, 6144));
    EXPECT_TRUE(press(78, 6144));
}

TEST_F(HotkeyControllerTest, ShortcutsAreDeadAfterUninstall) {
    controller->uninstall();
    EXPECT_EQ(fake.hotkeyService.totalRegistered(), 0u);
    EXPECT_FALSE(press(29, 6144));
    EXPECT_EQ(toggleAllRuns, 0);
    // The layout observer goes too, or a later layout change would still call into the uninstalled
    // controller.
    EXPECT_EQ(fake.keyboardLayout.observerCount(), 0u);
}

TEST_F(HotkeyControllerTest, FnTogglesFocusOncePerPressAndOnlyWithTrust) {
    fake.accessibilityTrust.trusted = false;
    // Without trust the call asks for it once, returns false and leaves both the setting and the
    // monitors off.
    EXPECT_FALSE(controller->setFnToggleEnabled(true));
    EXPECT_EQ(fake.accessibilityTrust.requests, 1);
    EXPECT_FALSE(store.boolForKey("fnToggleEnabled"));
    EXPECT_FALSE(controller->hasFnMonitors());

    fake.accessibilityTrust.trusted = true;
    EXPECT_TRUE(controller->setFnToggleEnabled(true));
    EXPECT_TRUE(controller->hasFnMonitors());
    // Four events make one press: the second down is a repeat, Shift arrives with the fn flag
    // still set, and the release just arms the toggle. Focus mode therefore goes on once, and the
    // next press turns it off.
    fn(63, true);
    fn(63, true);
    fn(56, true); // Shift while fn is held
    fn(63, false);
    EXPECT_TRUE(store.boolForKey("focusModeEnabled"));
    fn(63, true);
    EXPECT_FALSE(store.boolForKey("focusModeEnabled"));

    EXPECT_TRUE(controller->setFnToggleEnabled(false));
    EXPECT_EQ(fake.functionKeyMonitor.monitorCount(), 0u);
    // Focus mode is off at this point, so a monitor left behind would turn it on with the press
    // below.
    fn(63, false);
    fn(63, true);
    EXPECT_FALSE(store.boolForKey("focusModeEnabled"));
}

TEST_F(HotkeyControllerTest, ShortcutsAndTheFnSwitchFollowTheSettingsFile) {
    // As an edit of the file arrives: values change under the controller's feet.
    store.setString("shortcut.toggleFocusMode", R"({"carbonKeyCode":17,"carbonModifiers":6144})");
    fake.mainLoop.runUntilIdle();
    EXPECT_FALSE(press(3, kControlOption)) << "the old combination is released";
    EXPECT_TRUE(press(17, kControlOption));
    // The action belongs to the shortcut's name, so it follows to key 17 and turns focus mode on.
    EXPECT_TRUE(store.boolForKey("focusModeEnabled"));

    // A stored false means cleared on purpose, whereas a missing entry means the default applies;
    // the lines below rely on that difference.
    store.setBool("shortcut.toggleDimming", false);
    fake.mainLoop.runUntilIdle();
    EXPECT_FALSE(press(2, kControlOption)) << "cleared in the file";
    // A file rewritten without the shortcut keys (by hand, or deleted): the defaults again.
    store.removeObject("shortcut.toggleDimming");
    store.removeObject("shortcut.increaseStrength");
    fake.mainLoop.runUntilIdle();
    EXPECT_TRUE(press(2, kControlOption)) << "taken out of the file: the default";
    EXPECT_TRUE(press(24, kControlOptionShift));
    // The strength aliases' stored form went with a rewritten file: they are grabbed again.
    for (const auto& key :
         {"shortcut.strengthAlias.1.69.6144", "shortcut.strengthAlias.1.24.6144"}) {
        // Removes just the stored entries; the primary shortcuts stand, so the controller has to
        // notice the loss and write and grab the aliases afresh.
        store.removeObject(key);
    }
    fake.mainLoop.runUntilIdle();
    EXPECT_TRUE(press(69, kControlOption)) << "keypad plus";
    EXPECT_TRUE(press(24, kControlOption)) << "equals without Shift";

    store.setBool("fnToggleEnabled", true);
    fake.mainLoop.runUntilIdle();
    EXPECT_TRUE(controller->hasFnMonitors());
    fn(63, true);
    // Focus mode was turned on by key 17 above, so one fn press has to turn it off.
    EXPECT_FALSE(store.boolForKey("focusModeEnabled"));
    store.setBool("fnToggleEnabled", false);
    fake.mainLoop.runUntilIdle();
    EXPECT_FALSE(controller->hasFnMonitors());
}

TEST(KeyboardShortcutsStore, ClearedDefaultStaysClearedAcrossRestarts) {
    testing::TemporaryDirectory dir;
    FakeMainLoop loop;
    FakeHotkeyService hotkeys;
    {
        // The inner scope stands for the first run of the program. Its store is gone before the
        // second one opens the same file, so what is checked afterwards has come through the file.
        SettingsStore store(loop, dir / "settings.json", nullptr);
        KeyboardShortcuts shortcuts(store, hotkeys);
        shortcuts.declare("toggleAll", Shortcut{29, 6144});
        // Clearing a shortcut that has a default stores false, because removing the entry would
        // bring the default back at the next start.
        shortcuts.setShortcut("toggleAll", std::nullopt);
        shortcuts.declare("someAlias");
        shortcuts.setShortcut("someAlias", Shortcut{1, 2});
        shortcuts.setShortcut("someAlias", std::nullopt);
        EXPECT_FALSE(store.hasStoredValue("shortcut.someAlias")) << "no default: entry removed";
    }
    SettingsStore store(loop, dir / "settings.json", nullptr);
    KeyboardShortcuts shortcuts(store, hotkeys);
    // Declaring the default again must leave the stored false alone.
    shortcuts.declare("toggleAll", Shortcut{29, 6144});
    EXPECT_FALSE(shortcuts.shortcut("toggleAll"));
    EXPECT_EQ(store.object("shortcut.toggleAll"), SettingValue(false));
}

// A default the desktop holds already (Ctrl+Alt+D is "show desktop" in some window managers)
// is said once on start in words a person reads, counts as refused, and the doctor names it
// the same way; a shortcut recorded in its place works.
TEST(HotkeyControllerRefusals, ATakenShortcutIsSaidOnceByItsKeys) {
    FakePlatform fake;
    // Names the keys in the fake layout, so that the message can say D where the shortcut holds
    // key code 2.
    fake.keyboardLayout.keys[{2, false}] = "d";
    fake.keyboardLayout.keys[{14, false}] = "e";
    // Has to be set before install, which is when the combination is first asked for and the
    // refusal noticed.
    fake.hotkeyService.heldElsewhere.insert({2, 6144});
    SettingsStore store{fake.mainLoop};
    auto engine = OverlayEngine::create(overlayServices(fake.platform(), store, 4242), true);
    KeyboardShortcuts shortcuts{store, fake.hotkeyService};
    std::vector<std::string> said;
    auto controller = HotkeyController::create(
        {fake.mainLoop, store, shortcuts, fake.keyboardLayout, fake.functionKeyMonitor,
         fake.accessibilityTrust, *engine, [&](const std::string& line) { said.push_back(line); }});
    controller->install([] {});
    fake.mainLoop.runUntilIdle();
    EXPECT_THAT(said, ElementsAre("lumenveil: Ctrl+Alt+D is taken by another program: record "
                                  "another shortcut in Settings → Shortcuts"));
    EXPECT_TRUE(controller->isRefused("toggleDimming"));
    // A refusal counts for its own shortcut; the others are registered as usual.
    EXPECT_FALSE(controller->isRefused("toggleFocusMode"));

    // Works from the same shortcuts and service as the controller, so both name the refused
    // combination alike.
    const DoctorCheck check = shortcutsCheck(shortcuts, fake.hotkeyService, fake.keyboardLayout);
    EXPECT_EQ(check.state, DoctorCheck::State::warning);
    EXPECT_NE(check.detail.find("taken by another program: Ctrl+Alt+D"), std::string::npos)
        << check.detail;

    // Another settings change says nothing again; a shortcut recorded instead works.
    store.setBool("dimmingEnabled", true);
    fake.mainLoop.runUntilIdle();
    // Key 14 with the same modifiers is free, so the new registration succeeds and clears the
    // refused mark without another line.
    shortcuts.setShortcut("toggleDimming", Shortcut{14, 6144});
    fake.mainLoop.runUntilIdle();
    EXPECT_EQ(said.size(), 1u);
    EXPECT_FALSE(controller->isRefused("toggleDimming"));
    controller->uninstall();
}

// "Use fn to toggle Focus" carried over (from an X11 session, or the settings file) to where no
// program sees the fn key is said once, reads as off, and stays stored so that it works again
// where fn is seen; switching it on there is refused with the setting untouched.
TEST(HotkeyControllerRefusals, AnFnSwitchCarriedOverIsSaidOnceReadsOffAndIsKept) {
    FakePlatform fake;
    fake.accessibilityTrust.trusted = false;
    fake.accessibilityTrust.reason = "No program sees the fn key here.";
    SettingsStore store{fake.mainLoop};
    store.setBool("fnToggleEnabled", true);
    auto engine = OverlayEngine::create(overlayServices(fake.platform(), store, 4242), true);
    KeyboardShortcuts shortcuts{store, fake.hotkeyService};
    std::vector<std::string> said;
    auto controller = HotkeyController::create(
        {fake.mainLoop, store, shortcuts, fake.keyboardLayout, fake.functionKeyMonitor,
         fake.accessibilityTrust, *engine, [&](const std::string& line) { said.push_back(line); }});
    controller->install([] {});
    fake.mainLoop.runUntilIdle();
    EXPECT_THAT(said, ElementsAre("lumenveil: \"Use fn to toggle Focus\" is kept in the settings "
                                  "but is off here: No program sees the fn key here."));
    EXPECT_FALSE(controller->fnToggleWorks());

    // Switched off and on in the file, and switched on by hand: not said again, never lost.
    store.setBool("fnToggleEnabled", false);
    fake.mainLoop.runUntilIdle();
    store.setBool("fnToggleEnabled", true);
    fake.mainLoop.runUntilIdle();
    EXPECT_FALSE(controller->setFnToggleEnabled(!controller->fnToggleWorks()));
    EXPECT_EQ(said.size(), 1u);
    EXPECT_TRUE(store.boolForKey("fnToggleEnabled"));

    fake.accessibilityTrust.trusted = true;
    controller->refreshFnMonitors();
    EXPECT_TRUE(controller->fnToggleWorks());
    EXPECT_TRUE(controller->hasFnMonitors());
    controller->uninstall();
}

TEST(KeyboardShortcutsStore, CombinationHeldElsewhereReportsANegativeStatus) {
    FakeMainLoop loop;
    SettingsStore store(loop);
    FakeHotkeyService hotkeys;
    hotkeys.heldElsewhere.insert({3, 6144});
    KeyboardShortcuts shortcuts(store, hotkeys);
    shortcuts.declare("toggleFocusMode", Shortcut{3, 6144});
    shortcuts.enable({"toggleFocusMode"});
    // A refused shortcut keeps its status, so the optional holds a value here; below zero is what
    // marks the refusal.
    EXPECT_LT(*shortcuts.registrationStatus("toggleFocusMode"), 0);
    // Text that does not parse reads as no shortcut, so a badly edited settings file is not an
    // error here.
    store.setString("shortcut.broken", "{not json");
    EXPECT_FALSE(shortcuts.shortcut("broken"));
}

} // namespace
} // namespace lumenveil
