/*
 * Checks the toggle that turns a fixed set of switches off and later brings them back. Everything
 * it remembers is a dictionary in the settings store under allOffSnapshot: a toggle without a
 * valid snapshot saves the switches and writes false to each, and a toggle with one writes the
 * saved values back and deletes it. The tests compare the whole set of switches before and after,
 * then try incomplete, malformed and reloaded snapshots.
 */
#include "prefs/AllOffState.h"

#include "TestSupport.h"
#include "platform/fake/FakeMainLoop.h"
#include "platform/fake/FakeSystemVersion.h"
#include "prefs/AppDefaults.h"
#include "prefs/SettingsStore.h"

#include <gtest/gtest.h>

namespace lumenveil {
namespace {

class AllOffStateTest : public ::testing::Test {
protected:
    AllOffStateTest() { registerAppDefaults(store, system); }

    // Reads through boolForKey, so a switch that was never stored counts with its registered
    // default.
    BoolDictionary currentSwitches() const {
        BoolDictionary result;
        for (auto key : AllOffState::kManagedKeys) {
            result.emplace(std::string(key), store.boolForKey(key));
        }
        return result;
    }
    static BoolDictionary allFalse() {
        BoolDictionary result;
        for (auto key : AllOffState::kManagedKeys) {
            result.emplace(std::string(key), false);
        }
        return result;
    }

    FakeMainLoop loop;
    FakeSystemVersion system;
    SettingsStore store{loop};
    AllOffState state{store};
};

TEST_F(AllOffStateTest, ToggleSavesTurnsOffAndRestoresExactly) {
    store.setBool("focusModeEnabled", true);
    store.setBool("activeWindowBorderEnabled", true);
    store.setBool("fnToggleEnabled", true);
    const auto before = currentSwitches();

    state.toggle();
    EXPECT_TRUE(state.hasValidSnapshot());
    EXPECT_EQ(store.object("allOffSnapshot"), SettingValue(before));
    EXPECT_EQ(currentSwitches(), allFalse());

    state.toggle();
    EXPECT_FALSE(state.hasValidSnapshot());
    // The key itself is removed, since a dictionary left behind would make the next toggle restore
    // again.
    EXPECT_FALSE(store.hasStoredValue("allOffSnapshot"));
    EXPECT_EQ(currentSwitches(), before);
}

TEST_F(AllOffStateTest, WithNothingOnTheToggleStillTakesASnapshot) {
    state.toggle();
    EXPECT_TRUE(state.hasValidSnapshot());
    // A snapshot of nothing but false values is still valid; its presence decides the next toggle,
    // not its contents.
    EXPECT_EQ(store.object("allOffSnapshot"), SettingValue(allFalse()));
}

TEST_F(AllOffStateTest, SwitchTurnedOnByHandIsRestoredToItsSavedValue) {
    state.turnAllOff();
    store.setBool("desktopCoverEnabled", true);
    // Goes by the snapshot, not by the switches: although one is on, this toggle restores, and the
    // saved false replaces the true set by hand.
    state.toggle();
    EXPECT_FALSE(store.boolForKey("desktopCoverEnabled"));
    EXPECT_FALSE(state.hasValidSnapshot());
}

TEST_F(AllOffStateTest, PartialSnapshotRestoresMissingKeysAsFalse) {
    store.setBool("dimmingEnabled", true);
    store.setDictionary("allOffSnapshot", {{"focusModeEnabled", true}});
    state.toggle();
    auto expected = allFalse();
    expected["focusModeEnabled"] = true;
    // dimmingEnabled was on but is not in the snapshot, so it ends up false instead of keeping its
    // value.
    EXPECT_EQ(currentSwitches(), expected);
}

TEST_F(AllOffStateTest, MalformedSnapshotCountsAsAbsent) {
    store.setString("allOffSnapshot", "garbage");
    EXPECT_FALSE(state.hasValidSnapshot());
    state.restoreSnapshot();
    EXPECT_EQ(store.stringForKey("allOffSnapshot"), "garbage") << "restore leaves it alone";

    store.setBool("focusModeEnabled", true);
    state.toggle();
    ASSERT_TRUE(state.hasValidSnapshot()) << "turning off overwrites it";
    // The assertion above must come first: std::get throws when the stored value is not a
    // dictionary.
    EXPECT_TRUE(std::get<BoolDictionary>(*store.object("allOffSnapshot")).at("focusModeEnabled"));
}

TEST_F(AllOffStateTest, EveryWriteRaisesTheChangeNotification) {
    int notifications = 0;
    store.addObserver([&] { ++notifications; });
    state.turnAllOff();
    loop.runUntilIdle();
    // Nothing was on, yet writing false still notifies, and the nine writes are not merged into
    // one notification.
    EXPECT_EQ(notifications, 9) << "the snapshot and eight switches";
}

TEST(AllOffStateAcrossRestarts, SnapshotSurvivesQuittingAndTheFirstToggleRestores) {
    testing::TemporaryDirectory dir;
    FakeMainLoop loop;
    const auto path = dir / "settings.json";
    {
        // The inner scope destroys the first store before the second reads the same file, so the
        // snapshot can only come from disk.
        SettingsStore store(loop, path, nullptr);
        store.setBool("focusModeEnabled", true);
        AllOffState(store).toggle();
    }
    SettingsStore store(loop, path, nullptr);
    AllOffState state(store);
    EXPECT_TRUE(state.hasValidSnapshot());
    state.toggle();
    EXPECT_TRUE(store.boolForKey("focusModeEnabled"));
}

} // namespace
} // namespace lumenveil
