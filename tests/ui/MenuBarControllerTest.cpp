// The tray menu against the real engine, shortcuts and store on the fake platform.
#include "menubar/MenuBarController.h"

#include "DesktopWidgets.h"
#include "app/SharedInstances.h"
#include "controls/HotkeyController.h"
#include "menubar/DimmingMenuView.h"
#include "overlay/OverlayEngine.h"
#include "platform/UrlOpener.h"
#include "platform/fake/FakePlatform.h"
#include "prefs/AppDefaults.h"
#include "prefs/SettingsKeys.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace lumenveil {
namespace {

// Keeps the addresses in the order they were opened and reports success, so a test can compare the
// whole list without a browser starting.
struct RecordingUrls final : UrlOpener {
    bool openURL(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<std::string> opened;
};

// Gives -1 both when the key holds nothing and when its value is not a number. The strengths and
// counts expected below are zero or more, so -1 cannot pass for one of them.
double number(const SettingsStore& store, std::string_view key) {
    const auto value = store.object(key);
    return value ? numberValue(*value).value_or(-1) : -1;
}

// The modifiers shown as Ctrl+Alt in the menu's texts, in the form the hotkey service counts
// registrations by.
constexpr std::uint32_t kControlOption = carbon::controlKey | carbon::optionKey;

// The base brings the application, the fake platform and the store to life before the members
// here, so a controller can build its widgets at once.
class MenuBarTest : public ::testing::Test, protected DesktopWidgets {
protected:
    MenuBarTest() {
        // The menu's key texts come from this layout: key 2 reads as D in "Ctrl+Alt+D", key 3 as F
        // and key 29 as 0. The tests that name a key by its code, such as 3 for Focus mode, rely
        // on the same numbers.
        fake.keyboardLayout.keys[{2, false}] = "d";
        fake.keyboardLayout.keys[{3, false}] = "f";
        fake.keyboardLayout.keys[{29, false}] = "0";
        // The handler looks up the controller when a shortcut fires, not now. So it can be
        // installed while the pointer is still null, and it reaches the new controller after a
        // test has replaced the first.
        shared.hotkeyController().install([this] { controller->toggleAll(); });
        controller = make(true);
        settle();
    }

    // Builds a controller on the shared store and engine. When a test assigns the result over the
    // old controller, the new one is complete before the old one goes, so for a moment both exist.
    std::unique_ptr<MenuBarController> make(bool withUpdates,
                                            TrayMenuForm form = TrayMenuForm::ownPopup) {
        // The values are matched by position, so their order must follow the struct. The callbacks
        // record a word each, which tells apart a quit wired to the settings entry. Without
        // updates the function is empty, and that emptiness is what leaves the menu item out.
        MenuBarController::Services services{
            store,
            fake.systemVersion,
            shared.engine(),
            shared.hotkeyController(),
            shared.keyboardShortcuts(),
            fake.keyboardLayout,
            urls,
            [this] { calls.push_back("quit"); },
            [this] { calls.push_back("settings"); },
            withUpdates ? std::function<void()>([this] { calls.push_back("updates"); })
                        : std::function<void()>(),
            [this] { return compositor; },
            {},
            WebPages{"https://example.org/contact-us/", "https://example.org/"},
            form};
        return std::make_unique<MenuBarController>(std::move(services), false);
    }

    // The visible entries, separators as "-" and the slider as "[slider]".
    static std::vector<std::string> titles(const QMenu& menu) {
        std::vector<std::string> result;
        for (const QAction* a : menu.actions()) {
            // A menu's action list holds hidden actions too; without this skip they would turn up
            // in the expected lists.
            if (!a->isVisible()) {
                continue;
            }
            // Separators are tested first because their text is empty as well, and they would
            // otherwise be taken for the slider.
            if (a->isSeparator()) {
                result.push_back("-");
            } else if (a->text().isEmpty()) {
                // The slider is known just by its missing text, so another entry without a title
                // would also read as the slider.
                result.push_back("[slider]");
            } else {
                // The portable form spells the keys the same in any language, for example "Focus
                // mode  Ctrl+Alt+F" with two spaces between. An action without a shortcut gives
                // its bare title.
                const auto keys = a->shortcut().toString(QKeySequence::PortableText);
                result.push_back((a->text() + (keys.isEmpty() ? "" : "  " + keys)).toStdString());
            }
        }
        return result;
    }

    // Matches the exact current text and does not descend into submenus, so an entry of Isolate
    // needs that menu passed in. Hidden actions are found too. The title must exist, since callers
    // use the result at once.
    QAction* item(const QString& title, QMenu* in = nullptr) {
        for (QAction* a : (in ? in : controller->menu())->actions()) {
            if (a->text() == title) {
                return a;
            }
        }
        ADD_FAILURE() << "no item " << title.toStdString();
        return nullptr;
    }
    QMenu* isolateMenu() { return item("Isolate")->menu(); }
    // Triggers the action without opening the menu, so the shortcuts are not paused on this path.
    // Settling afterwards lets the store's notifications reach the titles and check marks before a
    // test looks at them.
    void choose(const QString& title, QMenu* in = nullptr) {
        item(title, in)->trigger();
        settle();
    }

    RecordingUrls urls;
    std::vector<std::string> calls;
    // Read through a callback, so a test can change it after the controller is built; the tests
    // then call refreshMenu to make the menu ask again.
    bool compositor = true;
    // Declared last so that it is destroyed first, while the recorders its callbacks use, and the
    // store and application in the base, are still alive.
    std::unique_ptr<MenuBarController> controller;
};

TEST_F(MenuBarTest, EntriesInOrderWithTheirShortcuts) {
    const std::vector<std::string> expected{"Turn On  Ctrl+Alt+0",
                                            "-",
                                            "Focus mode  Ctrl+Alt+F",
                                            "Dim background  Ctrl+Alt+D",
                                            "Blur background",
                                            "Show border",
                                            "Cover desktop",
                                            "Use fn to toggle Focus",
                                            "-",
                                            "[slider]",
                                            "Increase dimming  Ctrl+Alt++",
                                            "Decrease dimming  Ctrl+Alt+-",
                                            "-",
                                            "Isolate",
                                            "Pin Active Window",
                                            "All displays",
                                            "-",
                                            "Check for Updates…",
                                            "Send Feedback",
                                            "More by Quillmoor Software",
                                            "-",
                                            "Settings…  Ctrl+,",
                                            "Quit Lumenveil  Ctrl+Q"};
    EXPECT_EQ(titles(*controller->menu()), expected);
    const std::vector<std::string> isolate{
        "1 window",  "2 windows", "3 windows",   "4 windows",
        "5 windows", "-",         "Top windows", "All windows of active app"};
    EXPECT_EQ(titles(*isolateMenu()), isolate);

    // Without an update check there is no item for it; a cleared shortcut shows none.
    shared.keyboardShortcuts().setShortcut("toggleFocusMode", std::nullopt);
    controller = make(false);
    const auto without = titles(*controller->menu());
    EXPECT_EQ(without.size(), 22u);
    EXPECT_EQ(std::count(without.begin(), without.end(), "Check for Updates…"), 0);
    EXPECT_EQ(without[2], "Focus mode");
}

// "Pin Active Window" reads "Unpin Active Window" while the active window is pinned, and
// "Unpin All (N pinned)" shows only while there are pins; the menu follows pins made by the
// shortcut too.
TEST_F(MenuBarTest, ThePinItemsFollowThePins) {
    using Window = FakeWindowServer::Window;
    fake.keyboardLayout.keys[{35, false}] = "p";
    fake.windowServer.setWindows(
        {Window{1, 100, {100, 100, 400, 300}}, Window{2, 200, {600, 100, 400, 300}}});
    store.setBool(keys::focusModeEnabled, true);
    shared.engine().start();
    fake.mainLoop.advance(0.2);
    settle();
    const auto pinLines = [&] {
        const auto entries = titles(*controller->menu());
        const auto isolate = std::find(entries.begin(), entries.end(), "Isolate");
        const auto displays = std::find(entries.begin(), entries.end(), "All displays");
        return std::vector<std::string>(isolate + 1, displays);
    };
    EXPECT_EQ(pinLines(), std::vector<std::string>{"Pin Active Window"});

    choose("Pin Active Window");
    EXPECT_EQ(shared.engine().pinnedCount(), 1u);
    EXPECT_EQ(pinLines(),
              (std::vector<std::string>{"Unpin Active Window", "Unpin All (1 pinned)"}));

    // Another window comes to the front and is pinned by the shortcut set meanwhile.
    shared.keyboardShortcuts().setShortcut("pinActiveWindow", Shortcut{35, kControlOption});
    fake.windowServer.setWindows(
        {Window{2, 200, {600, 100, 400, 300}}, Window{1, 100, {100, 100, 400, 300}}});
    fake.mainLoop.advance(0.2);
    Q_EMIT controller->menu()->aboutToShow();
    EXPECT_EQ(pinLines(),
              (std::vector<std::string>{"Pin Active Window  Ctrl+Alt+P", "Unpin All (1 pinned)"}));
    Q_EMIT controller->menu()->aboutToHide();
    ASSERT_TRUE(fake.hotkeyService.press(35, kControlOption));
    settle();
    EXPECT_EQ(pinLines(), (std::vector<std::string>{"Unpin Active Window  Ctrl+Alt+P",
                                                    "Unpin All (2 pinned)"}));

    choose("Unpin All (2 pinned)");
    EXPECT_EQ(shared.engine().pinnedCount(), 0u);
    EXPECT_EQ(pinLines(), std::vector<std::string>{"Pin Active Window  Ctrl+Alt+P"});
}

TEST_F(MenuBarTest, TheFirstLineSaysWhenNoCompositorRuns) {
    compositor = false;
    controller->refreshMenu();
    // Taken from the raw action list rather than from titles, so that its enabled state can be
    // checked: the notice is shown but cannot be chosen.
    const auto first = controller->menu()->actions().front();
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->isEnabled());
    EXPECT_EQ(first->text().toStdString(), MenuBarController::kNoCompositorText);
    compositor = true;
    controller->refreshMenu();
    EXPECT_EQ(titles(*controller->menu()).front(), "Turn On  Ctrl+Alt+0");
}

TEST_F(MenuBarTest, ChecksAndTheAllOffTitleFollowTheSettings) {
    // Only the border on: everything off reads "Turn All Off", and choosing it turns it off.
    store.setBool(keys::activeWindowBorderEnabled, true);
    // The store tells its observers through the main loop, so the title and the check mark are up
    // to date only after the loop has run.
    settle();
    // The lookup is itself the check: item reports a failure when no entry has this title.
    EXPECT_EQ(item("Turn All Off")->text(), "Turn All Off");
    EXPECT_TRUE(item("Show border")->isChecked());
    choose("Turn All Off");
    EXPECT_FALSE(store.boolForKey(keys::activeWindowBorderEnabled));
    EXPECT_FALSE(item("Show border")->isChecked());
    // "Turn On" brings back what was on, and forgets the saved state.
    choose("Turn On");
    EXPECT_TRUE(store.boolForKey(keys::activeWindowBorderEnabled));
    EXPECT_FALSE(store.hasStoredValue(keys::allOffSnapshot));

    // Each switch writes its key; the check marks follow.
    for (const auto& [title, key] : std::vector<std::pair<QString, std::string_view>>{
             {"Focus mode", keys::focusModeEnabled},
             {"Dim background", keys::dimmingEnabled},
             {"Blur background", keys::blurBackgroundEnabled},
             {"Cover desktop", keys::desktopCoverEnabled},
             {"All displays", keys::allDisplays}}) {
        // Compared with the value before, not with a fixed one, so the loop works whether a
        // setting is on or off by default.
        const bool before = store.boolForKey(key);
        choose(title);
        EXPECT_NE(store.boolForKey(key), before) << title.toStdString();
        EXPECT_EQ(item(title)->isChecked(), !before) << title.toStdString();
    }
    // A change made elsewhere (a shortcut, the settings file) shows too.
    store.setBool(keys::focusModeEnabled, false);
    settle();
    EXPECT_FALSE(item("Focus mode")->isChecked());
}

TEST_F(MenuBarTest, TurnOnWithNothingOnSavesAndSwitchesOffTheManagedKeys) {
    // This key alone does not make the title read "Turn All Off", yet it is among the saved ones.
    // The first choice therefore stores a snapshot and clears the key; the second finds the
    // snapshot, puts the key back and drops the snapshot.
    store.setBool(keys::hideDockInFocus, true);
    choose("Turn On");
    EXPECT_TRUE(store.hasStoredValue(keys::allOffSnapshot));
    EXPECT_FALSE(store.boolForKey(keys::hideDockInFocus));
    EXPECT_EQ(item("Turn On")->text(), "Turn On");
    choose("Turn On");
    EXPECT_TRUE(store.boolForKey(keys::hideDockInFocus));
    EXPECT_FALSE(store.hasStoredValue(keys::allOffSnapshot));
}

TEST_F(MenuBarTest, IsolateWritesTheCountAndModeAndChecksOnlyThem) {
    choose("3 windows", isolateMenu());
    EXPECT_EQ(number(store, keys::isolateCount), 3);
    std::vector<std::string> checked;
    for (const QAction* a : isolateMenu()->actions()) {
        if (a->isChecked()) {
            checked.push_back(a->text().toStdString());
        }
    }
    // The full list is compared, so a neighbour left checked would fail. Choosing a count leaves
    // the mode at "Top windows".
    EXPECT_EQ(checked, (std::vector<std::string>{"3 windows", "Top windows"}));
    choose("All windows of active app", isolateMenu());
    EXPECT_EQ(store.stringForKey(keys::isolateMode), "activeApp");
    EXPECT_FALSE(item("Top windows", isolateMenu())->isChecked());

    // An item holding the wrong kind of value: the count is left, the mode cleared.
    QAction wrong;
    // This action belongs to no menu and is handed straight to the slots. The text "seven" is no
    // count, so the stored 3 stays.
    wrong.setData(QStringLiteral("seven"));
    controller->selectCount(&wrong);
    EXPECT_EQ(number(store, keys::isolateCount), 3);
    // A number is no mode, and here the stored "activeApp" is removed instead of kept, so the key
    // no longer has a value of its own.
    wrong.setData(7);
    controller->selectMode(&wrong);
    EXPECT_FALSE(store.hasStoredValue(keys::isolateMode));
}

TEST_F(MenuBarTest, StrengthItemsStepAndTheMakersPagesOpen) {
    // One step is 0.05, so stepping down from 0.03 would give -0.02; the result stops at 0.
    // Stepping up from there gives 0.05, shown as "5%".
    store.setDouble(keys::dimIntensityLight, 0.03);
    choose("Decrease dimming");
    EXPECT_EQ(number(store, keys::dimIntensityLight), 0.0);
    // Changing the strength from the menu also switches dimming on, so that the change can be
    // seen.
    EXPECT_TRUE(store.boolForKey(keys::dimmingEnabled));
    choose("Increase dimming");
    EXPECT_NEAR(number(store, keys::dimIntensityLight), 0.05, 1e-9);
    EXPECT_EQ(controller->strengthView()->percentText(), "5%");

    choose("Send Feedback");
    choose("More by Quillmoor Software");
    EXPECT_EQ(urls.opened, (std::vector<std::string>{"https://example.org/contact-us/",
                                                     "https://example.org/"}));
    choose("Settings…");
    choose("Check for Updates…");
    choose("Quit Lumenveil");
    // The order is that of the choices above, and an extra or doubled call would fail the
    // comparison.
    EXPECT_EQ(calls, (std::vector<std::string>{"settings", "updates", "quit"}));
}

TEST_F(MenuBarTest, AnOpenMenuPausesTheShortcutsAndTakesTheirKeys) {
    // Counts the Focus mode combination, key 3, afresh at each call, so the same question can be
    // put before, during and after the menu is open.
    const auto registered = [&] { return fake.hotkeyService.registeredCount(3, kControlOption); };
    EXPECT_EQ(registered(), 1u);
    QMenu& menu = *controller->menu();
    menu.popup(QPoint(10, 10));
    // The key press below needs a menu that is really on screen, hence the wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    EXPECT_TRUE(shared.hotkeyController().isPausedForMenu());
    EXPECT_EQ(registered(), 0u) << "the combination reaches the menu";

    // Its key chooses the item while the menu is open.
    QTest::keyClick(&menu, Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    settle();
    // With the global shortcut released, the menu's own shortcut makes the one toggle. If both
    // acted, the setting would flip twice and end up off.
    EXPECT_TRUE(store.boolForKey(keys::focusModeEnabled));

    // Closed without a choice: the shortcuts are back.
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::keyClick(&menu, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(menu.isVisible());
    EXPECT_FALSE(shared.hotkeyController().isPausedForMenu());
    EXPECT_EQ(registered(), 1u);
}

// A shortcut another program holds does nothing: its item shows no keys, and the first line
// names the combination.
TEST_F(MenuBarTest, ATakenShortcutIsNamedOnTheFirstLineNotOnItsItem) {
    // The combination was already registered when the fixture was built. Pausing releases it and
    // resuming asks for it again, and only that second request meets the other holder.
    fake.hotkeyService.heldElsewhere.insert({2, kControlOption});
    shared.hotkeyController().pauseForMenu();
    shared.hotkeyController().resumeAfterMenu();
    controller->refreshMenu();
    const auto entries = titles(*controller->menu());
    EXPECT_EQ(entries.front(), "Ctrl+Alt+D is taken by another program: see Settings → Shortcuts");
    // The bare title must match exactly, so this fails if the keys are still shown. Focus mode
    // keeps its keys, which shows that one taken combination does not affect the other.
    EXPECT_NE(std::find(entries.begin(), entries.end(), "Dim background"), entries.end());
    EXPECT_NE(std::find(entries.begin(), entries.end(), "Focus mode  Ctrl+Alt+F"), entries.end());
}

// The menu a tray host draws carries plain items: the slider becomes a submenu of strength
// steps, titled with the strength, and opening it pauses no shortcut (a host need not say
// when its menu closed).
TEST_F(MenuBarTest, AnExportedMenuHasStrengthStepsInPlaceOfTheSlider) {
    store.setDouble(keys::dimIntensityLight, 0.3);
    controller = make(true, TrayMenuForm::exported);
    settle();
    EXPECT_EQ(controller->strengthView(), nullptr);
    auto entries = titles(*controller->menu());
    // Guards the fixed indexes below. Index 9 is where the slider stands in the other form, so the
    // submenu has taken its place.
    ASSERT_GE(entries.size(), 12u);
    EXPECT_EQ(entries[9], "Dimming strength: 30%");
    EXPECT_EQ(entries[10], "Increase dimming  Ctrl+Alt++");
    QMenu* steps = controller->strengthSteps();
    ASSERT_NE(steps, nullptr);
    EXPECT_EQ(titles(*steps).front(), "0%");
    EXPECT_EQ(titles(*steps).back(), "100%");
    EXPECT_TRUE(item("30%", steps)->isChecked());

    choose("70%", steps);
    EXPECT_NEAR(number(store, keys::dimIntensityLight), 0.7, 1e-9);
    EXPECT_TRUE(item("70%", steps)->isChecked());
    EXPECT_FALSE(item("30%", steps)->isChecked());
    choose("Increase dimming");
    // 70 plus a step of 5 gives 75, which the title shows although the submenu has no such entry;
    // the check mark on 70% must then go.
    EXPECT_EQ(titles(*controller->menu())[9], "Dimming strength: 75%");
    EXPECT_FALSE(item("70%", steps)->isChecked()) << "75 % is no step";

    // Sends the signal an opening menu gives, without putting the menu on screen. The shortcut
    // must still be registered afterwards.
    Q_EMIT controller->menu()->aboutToShow();
    EXPECT_FALSE(shared.hotkeyController().isPausedForMenu());
    EXPECT_EQ(fake.hotkeyService.registeredCount(3, kControlOption), 1u);
}

// Without an fn key the X server reports, "Use fn to toggle Focus" is refused, and the menu,
// closed by then, says why in a window of its own.
TEST_F(MenuBarTest, ARefusedFnSwitchSaysWhy) {
    fake.accessibilityTrust.trusted = false;
    fake.accessibilityTrust.reason = "This keyboard has no fn key.";
    QAction* fn = nullptr;
    for (QAction* a : controller->menu()->actions()) {
        if (a->text() == "Use fn to toggle Focus") {
            fn = a;
        }
    }
    ASSERT_NE(fn, nullptr);
    // Triggering a checkable action flips its mark at once, so a refusal has to set it back as
    // well as leave the setting off.
    fn->trigger();
    settle();
    EXPECT_FALSE(store.boolForKey(keys::fnToggleEnabled));
    EXPECT_FALSE(fn->isChecked());
    QMessageBox* shown = nullptr;
    // The message is a separate top-level window, so it is found by its object name among the
    // application's windows.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "menu.fnRefused" && w->isVisible()) {
            shown = qobject_cast<QMessageBox*>(w);
        }
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), "This keyboard has no fn key.");
    shown->close();

    fake.accessibilityTrust.trusted = true;
    // The same action is tried again, which shows that an earlier refusal does not block it once
    // the key is available.
    fn->trigger();
    settle();
    EXPECT_TRUE(store.boolForKey(keys::fnToggleEnabled)) << "with an fn key it switches on";
}

// Uses no fixture, so it makes its own application before the first widget, and the fake platform
// before the store that runs on its loop.
TEST(DimmingMenuView, SliderAndLabelFromTheStoredStrength) {
    int argc = 1;
    char name[5] = "test";
    char* argv[1] = {name};
    QApplication app(argc, argv);
    FakePlatform fake;
    SettingsStore store(fake.mainLoop);
    registerAppDefaults(store, fake.systemVersion);
    DimmingMenuView view(store, fake.systemVersion, nullptr);
    struct Case {
        SettingValue stored;
        double slider;
        const char* label;
    };
    // The slider keeps tenths of a percent while the label rounds halves up: 0.125 gives 12.5 and
    // "13%", 0.994 gives "99%" and 0.995 gives "100%". Text in place of a number falls back to 45.
    const Case cases[] = {{0.456, 45.6, "46%"},
                          {0.125, 12.5, "13%"},
                          {0.994, 99.4, "99%"},
                          {0.995, 99.5, "100%"},
                          {std::string("strong"), 45, "45%"}};
    for (const auto& c : cases) {
        store.set(keys::dimIntensityLight, c.stored);
        view.refreshFromDefaults();
        EXPECT_DOUBLE_EQ(view.sliderPercent(), c.slider) << c.label;
        EXPECT_EQ(view.percentText().toStdString(), c.label);
    }
    // Without a callback a drag writes the strength and switches nothing on.
    view.slider()->setValue(view.slider()->maximum());
    // Setting the slider's value from code sends the same change signal as a drag, and the store
    // is written at once, so no settling is needed.
    EXPECT_EQ(number(store, keys::dimIntensityLight), 1.0);
    view.slider()->setValue(0);
    EXPECT_EQ(number(store, keys::dimIntensityLight), 0.0);
    EXPECT_FALSE(store.boolForKey(keys::dimmingEnabled));
}

// The counterpart of the view without a callback: the controller's own view switches dimming on
// during the drag, and going back to zero still writes 0 and updates the label.
TEST_F(MenuBarTest, DraggingTheSliderPreviewsWithDimBackgroundOn) {
    QSlider& slider = *controller->strengthView()->slider();
    slider.setValue(slider.maximum());
    EXPECT_EQ(number(store, keys::dimIntensityLight), 1.0);
    EXPECT_TRUE(store.boolForKey(keys::dimmingEnabled));
    slider.setValue(0);
    EXPECT_EQ(number(store, keys::dimIntensityLight), 0.0);
    EXPECT_EQ(controller->strengthView()->percentText(), "0%");
}

} // namespace
} // namespace lumenveil
