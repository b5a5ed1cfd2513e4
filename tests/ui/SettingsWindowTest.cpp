// The settings window's pages against the real engine and store on the fake platform.
#include "app/SharedInstances.h"
#include "platform/LoginItem.h"
#include "platform/fake/FakePlatform.h"
#include "platform/x11/XdgAutostart.h"
#include "prefs/AppDefaults.h"
#include "prefs/SettingsKeys.h"
#include "settings/DimmingSettingsView.h"
#include "settings/GeneralRules.h"
#include "settings/GeneralSettingsView.h"
#include "settings/SettingsPresenter.h"
#include "settings/SettingsTabController.h"
#include "settings/WindowFit.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace lumenveil {
namespace {

struct MemoryLoginItem final : LoginItem {
    bool isEnabled() override { return enabled; }
    bool setEnabled(bool on) override {
        if (!works) {
            return false;
        }
        enabled = on;
        return true;
    }
    std::string location() const override { return "/tmp/autostart/lumenveil.desktop"; }
    bool enabled = false;
    bool works = true;
};

TEST(ExcludedApps, TrimmingDuplicatesAndRemoval) {
    struct Case {
        const char* stored;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {" com.a.A , \t ,com.b.B,", {"com.a.A", "com.b.B"}},
        {"", {}},
        {"x,x", {"x", "x"}},
        {",,", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(excludedIDs(c.stored), c.shown) << c.stored;
    }
    EXPECT_EQ(withoutExcluded(" com.a.A , \t ,com.b.B,", "com.b.B"), "com.a.A");
    EXPECT_EQ(withExcluded(" a , b", "a"), " a , b") << "listed already: the text stays";
    EXPECT_EQ(withExcluded(" a , b", "c"), "a,b,c");
    EXPECT_EQ(withoutExcluded("x,y,x", "x"), "y") << "both copies go";
}

TEST(ExcludedApps, RunningAppsAreNormalWindowsOfOthersOncePerIdSortedByName) {
    const auto record = [](std::int32_t pid, std::string id, std::string name, std::int64_t layer) {
        WindowRecord r;
        r.pid = pid;
        r.bundleID = std::move(id);
        r.ownerName = std::move(name);
        r.layer = layer;
        return r;
    };
    const std::vector<WindowRecord> windows{
        record(1, "org.b", "beta", 0),           record(2, "org.z", "Zeta", 0),
        record(1, "org.b", "beta", 0),           record(3, "org.dock", "Dock", 20),
        record(99, "lumenveil", "Lumenveil", 0), record(4, "org.a", "alpha", 0)};
    std::vector<std::string> ids;
    for (const auto& app : runningApps(windows, 99)) {
        ids.push_back(app.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"org.z", "org.a", "org.b"}))
        << "capitals sort first; ours, docks and repeats are left out";
}

TEST(WindowFit, KeepsTheTopEdgeAndStaysInTheAvailableArea) {
    const QRect available(0, 30, 1000, 700);
    struct Case {
        int height;
        std::optional<QRect> fitted;
    };
    const QRect current(100, 100, 600, 400);
    const Case cases[] = {
        {600, QRect(100, 100, 600, 600)}, // grows downward
        {300, QRect(100, 100, 600, 300)}, // shrinks, top kept
        {400, std::nullopt},              // same height: untouched
        {2000, QRect(100, 30, 600, 700)}, // taller than the screen: capped and moved up
        {650, QRect(100, 80, 600, 650)},  // would run off the bottom: moved up
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fittedWindowGeometry(current, c.height, available), c.fitted) << c.height;
    }
}

class SettingsPagesTest : public ::testing::Test {
protected:
    SettingsPagesTest() { registerAppDefaults(store, fake.systemVersion); }

    SettingsServices services() {
        return SettingsServices{store,
                                fake.systemVersion,
                                shared.engine(),
                                login,
                                fake.windowServer,
                                fake.fileBookmarks,
                                fake.wallpaper,
                                fake.screens,
                                4242,
                                [this] { return chosen; },
                                fake.appearance,
                                shared.hotkeyController(),
                                shared.keyboardShortcuts(),
                                fake.keyboardLayout,
                                [](std::uint32_t code) -> std::optional<std::uint32_t> {
                                    // The test's key codes: X code 10 + n is Carbon n.
                                    return code >= 10 ? std::optional(code - 10) : std::nullopt;
                                }};
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            fake.mainLoop.runUntilIdle();
            QCoreApplication::processEvents();
        }
    }

    int argc = 1;
    char name[5] = "test";
    char* argv[1] = {name};
    QApplication app{argc, argv};
    FakePlatform fake;
    SettingsStore store{fake.mainLoop};
    SharedInstances shared{fake.platform(), store};
    MemoryLoginItem login;
    std::optional<QString> chosen;
};

TEST_F(SettingsPagesTest, TheTopWindowsStepperKeepsItsRangeAndNeedsTopWindowsMode) {
    GeneralSettingsView page(services());
    auto* row = page.findChild<QWidget*>("settings.isolateCount");
    auto* label = row->findChild<QLabel*>();
    const auto buttons = row->findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_FALSE(buttons[0]->isEnabled()) << "not below 1";
    for (int i = 0; i < 7; ++i) {
        page.stepCount(1);
    }
    settle();
    EXPECT_EQ(integerValue(*store.object(keys::isolateCount)), 5);
    EXPECT_FALSE(buttons[1]->isEnabled()) << "not above 5";
    EXPECT_EQ(label->text(), "Top windows: 5");

    store.setString(keys::isolateMode, "activeApp");
    store.setInteger(keys::isolateCount, 9);
    settle();
    EXPECT_FALSE(row->isEnabled());
    EXPECT_EQ(label->text(), "Top windows: 9") << "shown as stored";
}

TEST_F(SettingsPagesTest, LaunchAtLoginShowsTheRealStateAndTheFailure) {
    GeneralSettingsView page(services());
    page.loadOnce();
    auto* box = page.findChild<QCheckBox*>("settings.launchAtLogin");
    page.setLoginItem(true);
    EXPECT_TRUE(login.enabled);
    EXPECT_TRUE(box->isChecked());
    login.works = false;
    page.setLoginItem(false);
    EXPECT_TRUE(box->isChecked()) << "still on, as the entry is";
    bool noteShown = false;
    for (const auto* label : page.findChildren<QLabel*>()) {
        noteShown = noteShown || (label->text().contains("/tmp/autostart/lumenveil.desktop") &&
                                  !label->isHidden());
    }
    EXPECT_TRUE(noteShown);
}

TEST(XdgAutostartTest, TheEntryIsWrittenReadBackAndRemoved) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("lumenveil-autostart-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    XdgAutostart item(folder / "autostart" / "lumenveil.desktop", "/opt/my \"apps\"/lumenveil");
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.setEnabled(true));
    EXPECT_TRUE(item.isEnabled());
    std::ifstream in(folder / "autostart" / "lumenveil.desktop");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("Exec=\"/opt/my \\\\\"apps\\\\\"/lumenveil\""), std::string::npos) << text;
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
    ASSERT_TRUE(item.setEnabled(false));
    EXPECT_FALSE(std::filesystem::exists(folder / "autostart" / "lumenveil.desktop"));
    std::filesystem::remove_all(folder);
}

TEST_F(SettingsPagesTest, FocusPagePercentagesAndLivePreview) {
    DimmingSettingsView page(services());
    for (const auto& [strength, text] :
         std::vector<std::pair<double, QString>>{{0.125, "13%"}, {0, "0%"}, {1, "100%"}}) {
        store.setDouble(keys::dimIntensityLight, strength);
        settle();
        EXPECT_EQ(page.strengthText(), text) << strength;
    }
    // Moving the slider while Focus mode is off switches it on, with the new strength.
    EXPECT_FALSE(store.boolForKey(keys::focusModeEnabled));
    page.findChild<QSlider*>("settings.dimming.strength")->setValue(3000);
    settle();
    EXPECT_TRUE(store.boolForKey(keys::focusModeEnabled));
    EXPECT_DOUBLE_EQ(*numberValue(*store.object(keys::dimIntensityLight)), 0.3);
    EXPECT_TRUE(page.findChild<QCheckBox*>("settings.focus.enabled")->isChecked());
    // The switch turns it off and leaves the previewed value.
    page.findChild<QCheckBox*>("settings.focus.enabled")->click();
    settle();
    EXPECT_FALSE(store.boolForKey(keys::focusModeEnabled));
    EXPECT_DOUBLE_EQ(*numberValue(*store.object(keys::dimIntensityLight)), 0.3);
}

TEST_F(SettingsPagesTest, ChoosingAnImageCancelledNotAnImageAndSuccess) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("lumenveil-images-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto picture = folder / "sunset.png";
    QImage(4, 4, QImage::Format_ARGB32).save(QString::fromStdString(picture.string()));
    const auto text = folder / "notes.png";
    std::ofstream(text) << "not a picture";

    store.setString(keys::backgroundMode, "image");
    DimmingSettingsView page(services());
    chosen = std::nullopt;
    page.chooseImage();
    EXPECT_TRUE(page.imageError().isEmpty());
    EXPECT_FALSE(store.hasStoredValue(keys::coverImageBookmark));

    chosen = QString::fromStdString(text.string());
    page.chooseImage();
    EXPECT_EQ(page.imageError(), "This image could not be read.");
    chosen = std::nullopt;
    page.chooseImage();
    EXPECT_EQ(page.imageError(), "This image could not be read.") << "a cancel keeps the line";

    chosen = QString::fromStdString(picture.string());
    page.chooseImage();
    settle();
    EXPECT_TRUE(page.imageError().isEmpty());
    EXPECT_EQ(page.imageName(), "sunset.png");
    EXPECT_TRUE(store.boolForKey(keys::focusModeEnabled)) << "shown at once";

    fake.fileBookmarks.refuseCreate = true;
    page.chooseImage();
    EXPECT_TRUE(page.imageError().startsWith("Could not save image access: "));
    EXPECT_EQ(page.imageName(), "sunset.png") << "the earlier image stays";
    std::filesystem::remove_all(folder);
}

TEST_F(SettingsPagesTest, TheWallpaperNoteSaysWhetherEveryDisplayHasAPicture) {
    store.setString(keys::backgroundMode, "wallpaper");
    DimmingSettingsView page(services());
    fake.wallpaper.pictures[1] = std::make_shared<Image>(Image{1, 1, {0xFF000000u}});
    page.checkWallpaperReadable();
    EXPECT_TRUE(page.wallpaperAvailable());
    fake.wallpaper.pictures[1] = nullptr;
    page.checkWallpaperReadable();
    EXPECT_FALSE(page.wallpaperAvailable());
    fake.screens.setScreens({});
    page.checkWallpaperReadable();
    EXPECT_TRUE(page.wallpaperAvailable()) << "no displays: nothing unreadable";
}

TEST_F(SettingsPagesTest, TheWindowOpensOnTheNamedPageAndFitsItsHeight) {
    SettingsPresenter presenter(services(), SettingsTab::focus);
    presenter.show(true);
    SettingsTabController* window = presenter.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Lumenveil Settings");
    EXPECT_EQ(window->selectedIndex(), 1);
    EXPECT_EQ(window->width(), 600);
    const int focusHeight = window->height();
    window->selectTab(3);
    window->selectTab(7);
    EXPECT_EQ(window->selectedIndex(), 3) << "an index past the pages is ignored";
    window->selectTab(1);
    EXPECT_LT(window->selectedPageHeight(), 650);
    EXPECT_GT(focusHeight, 150);
    SettingsPresenter unnamed(services(), std::nullopt);
    unnamed.show(false);
    EXPECT_EQ(unnamed.window()->selectedIndex(), 0);
}

} // namespace
} // namespace lumenveil
