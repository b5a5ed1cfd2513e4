// The diagnostic probes' lines, on the fake platform.
#include "app/Probes.h"

#include "TestSupport.h"
#include "app/Doctor.h"
#include "app/SharedInstances.h"
#include "controls/HotkeyController.h"
#include "controls/KeyboardShortcuts.h"
#include "overlay/BackgroundImages.h"
#include "platform/fake/FakePlatform.h"
#include "prefs/SettingsStore.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace lumenveil {
namespace {

using testing::TemporaryDirectory;
using testing::writeFile;

// 4096 + 2048 = 6144, the modifiers number in the expected lines below.
constexpr std::uint32_t kControlOption = carbon::controlKey | carbon::optionKey;

TEST(WallpaperProbe, OneLinePerDisplayInEachOfItsThreeForms) {
    FakePlatform fake;
    SettingsStore store(fake.mainLoop);
    TemporaryDirectory folder;
    const auto picture = folder / "still.png";
    writeFile(picture, FakeImageCodec::pictureFile(4, 2));
    const auto garbage = folder / "notes.png";
    writeFile(garbage, "not a picture");
    // One display for each outcome: 1 has a picture, 2 names a file that doesn't exist, 3 has a
    // file that is no picture, and 4 gets no path at all.
    fake.screens.setScreens({ScreenInfo{{0, 0, 800, 600}, {0, 0, 800, 600}, 1, 1.0},
                             ScreenInfo{{800, 0, 800, 600}, {800, 0, 800, 600}, 2, 1.0},
                             ScreenInfo{{1600, 0, 800, 600}, {1600, 0, 800, 600}, 3, 1.0},
                             ScreenInfo{{2400, 0, 800, 600}, {2400, 0, 800, 600}, 4, 1.0}});
    fake.wallpaper.paths[1] = picture.string();
    fake.wallpaper.paths[2] = (folder / "gone.png").string();
    fake.wallpaper.paths[3] = garbage.string();
    BackgroundImages images(BackgroundImages::Services{
        fake.wallpaper, fake.imageCodec, fake.fileBookmarks, store, fake.backgroundWork});
    const auto lines = wallpaperProbeLines(fake.screens, fake.wallpaper, images);
    // Taken from the file on disk, so the expected line doesn't depend on how the fake codec
    // encodes a picture.
    const auto size = std::to_string(std::filesystem::file_size(picture));
    // The lines follow the order of the screens. A missing file gives the system's error text,
    // whereas the garbage file could be read, so its line has a size instead: "not a picture" is
    // 13 bytes.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "WALLPAPER_PROBE readable=true bytes=" + size + " url=" + picture.string(),
                         "WALLPAPER_PROBE readable=false url=" + (folder / "gone.png").string() +
                             " error=No such file or directory",
                         "WALLPAPER_PROBE readable=false bytes=13 url=" + garbage.string(),
                         "WALLPAPER_PROBE url=nil readable=false"}));
}

// Shares one set of fakes between the shortcuts and the probe. lines() probes anew on each call,
// so a test must change its shortcuts or the fake service before calling it.
class HotkeyProbe : public ::testing::Test {
protected:
    HotkeyProbe() { shared.hotkeyController(); }
    std::vector<std::string> lines() {
        return hotkeyProbeLines(shared.keyboardShortcuts(), fake.hotkeyService,
                                fake.keyboardLayout);
    }
    FakePlatform fake;
    SettingsStore store{fake.mainLoop};
    SharedInstances shared{fake.platform(), store};
};

TEST_F(HotkeyProbe, EveryCombinationOnceSortedWithItsStatus) {
    auto& shortcuts = shared.keyboardShortcuts();
    // Two names on one combination give one line; another program holds one of them.
    shortcuts.setShortcut("toggleAll", Shortcut{2, kControlOption});
    // The fake service refuses this one combination. The probe must report the refusal as a status
    // and go on with the others, not leave the line out.
    fake.hotkeyService.heldElsewhere.insert({3, kControlOption});
    const auto all = lines();
    EXPECT_EQ(
        std::count(all.begin(), all.end(), "CARBON_HOTKEY_PROBE key=2 modifiers=6144 status=0"), 1);
    EXPECT_NE(
        std::find(all.begin(), all.end(), "CARBON_HOTKEY_PROBE key=3 modifiers=6144 status=-9878"),
        all.end());
    // The keypad's + and - are aliases of the strength defaults.
    EXPECT_NE(
        std::find(all.begin(), all.end(), "CARBON_HOTKEY_PROBE key=69 modifiers=6144 status=0"),
        all.end());
    EXPECT_TRUE(
        std::is_sorted(all.begin(), all.end(), [](const std::string& a, const std::string& b) {
            // Compares the key codes as numbers: as text, 24 would come before 3. The offset of 4
            // skips "key=", and stoul stops at the space after the digits. Lines with equal keys
            // may stand in either order.
            const auto key = [](const std::string& line) {
                return std::stoul(line.substr(line.find("key=") + 4));
            };
            return key(a) < key(b);
        }));
    // Each was released again.
    EXPECT_EQ(fake.hotkeyService.registeredCount(2, kControlOption), 0u);
}

TEST_F(HotkeyProbe, AClearedNameGivesNoLineAndNoAliases) {
    // An empty shortcut clears the name, default included. The keypad alias, key 69, hangs on that
    // default and must go with key 24.
    shared.keyboardShortcuts().setShortcut("increaseStrength", std::nullopt);
    const auto all = lines();
    for (const auto& line : all) {
        // The space after the number keeps a longer key code that begins with the same digits from
        // matching.
        EXPECT_EQ(line.find("key=24 "), std::string::npos) << line;
        EXPECT_EQ(line.find("key=69 "), std::string::npos) << line;
    }
    EXPECT_NE(
        std::find(all.begin(), all.end(), "CARBON_HOTKEY_PROBE key=78 modifiers=6144 status=0"),
        all.end())
        << "the other direction keeps its alias";
}

// The probe's lines stay the five shortcuts' and their aliases'; the doctor tries the pin's
// combination too once the user set one, and an unset one is no problem.
TEST_F(HotkeyProbe, ThePinShortcutIsNoProbeLineButTheDoctorTriesIt) {
    fake.keyboardLayout.keys[{35, false}] = "p";
    const auto before = lines();
    EXPECT_EQ(
        shortcutsCheck(shared.keyboardShortcuts(), fake.hotkeyService, fake.keyboardLayout).state,
        DoctorCheck::State::ok);
    shared.keyboardShortcuts().setShortcut("pinActiveWindow", Shortcut{35, kControlOption});
    EXPECT_EQ(lines(), before);
    fake.hotkeyService.heldElsewhere.insert({35, kControlOption});
    const auto check =
        shortcutsCheck(shared.keyboardShortcuts(), fake.hotkeyService, fake.keyboardLayout);
    EXPECT_EQ(check.state, DoctorCheck::State::warning);
    EXPECT_EQ(check.detail, "1 of 9 combinations are taken by another program: Ctrl+Alt+P");
}

// Beside a running Lumenveil the lines keep their form with its answers, and the doctor says
// which combinations it holds and what took the others.
TEST_F(HotkeyProbe, BesideARunningProgramItsAnswersAreSaidAsItsOwn) {
    fake.keyboardLayout.keys[{2, false}] = "d";
    fake.keyboardLayout.keys[{3, false}] = "f";
    for (const auto& line : lines()) {
        const auto key = static_cast<std::uint32_t>(std::stoul(line.substr(line.find("key=") + 4)));
        const auto modifiers =
            static_cast<std::uint32_t>(std::stoul(line.substr(line.find("modifiers=") + 10)));
        fake.hotkeyService.runningProgram[{key, modifiers}] = HotkeyService::Probe{0, true, ""};
    }
    EXPECT_EQ(
        shortcutsCheck(shared.keyboardShortcuts(), fake.hotkeyService, fake.keyboardLayout).detail,
        "the running Lumenveil holds the 8 key combinations");

    fake.hotkeyService.runningProgram[{2, kControlOption}] =
        HotkeyService::Probe{-9878, true, "KWin's “Maximize Window”"};
    const auto all = lines();
    EXPECT_NE(
        std::find(all.begin(), all.end(), "CARBON_HOTKEY_PROBE key=2 modifiers=6144 status=-9878"),
        all.end());
    EXPECT_NE(
        std::find(all.begin(), all.end(), "CARBON_HOTKEY_PROBE key=3 modifiers=6144 status=0"),
        all.end());
    const auto check =
        shortcutsCheck(shared.keyboardShortcuts(), fake.hotkeyService, fake.keyboardLayout);
    EXPECT_EQ(check.state, DoctorCheck::State::warning);
    EXPECT_EQ(check.detail, "1 of 8 combinations are taken by another program: Ctrl+Alt+D "
                            "(KWin's “Maximize Window”); the running Lumenveil holds the other 7");
}

} // namespace
} // namespace lumenveil
