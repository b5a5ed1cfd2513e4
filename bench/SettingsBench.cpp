// The settings store on the paths a user feels: a write (the strength slider writes on every
// step) and the snapshot every change notification decodes.
#include "platform/fake/FakeMainLoop.h"
#include "platform/fake/FakeSystemVersion.h"
#include "prefs/AppDefaults.h"
#include "prefs/Preferences.h"
#include "prefs/SettingsStore.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>

namespace lumenveil {
namespace {

// A realistic file: every setting stored, five shortcuts and a bookmark.
void fillRealistically(SettingsStore& store) {
    // Leaves out dimIntensityLight, which BM_StoreWrite adds with its first write and then keeps
    // replacing.
    store.setBool("focusModeEnabled", true);
    store.setBool("dimmingEnabled", true);
    store.setBool("blurBackgroundEnabled", true);
    store.setInteger("isolateCount", 2);
    store.setString("isolateMode", "topN");
    store.setString("excludedBundleIDs", "org.gnome.Terminal, firefox, org.kde.konsole");
    store.setString("dimColorLight", "000000FF");
    store.setString("coverColor", "1C1C1EFF");
    store.setDouble("fadeDuration", 0.25);
    store.setDouble("holeCornerRadius", 12.0);
    store.setData("coverImageBookmark", Bytes(300, 7));
    for (const char* name : {"toggleAll", "toggleDimming", "toggleFocusMode", "increaseStrength",
                             "decreaseStrength"}) {
        store.setString(std::string("shortcut.") + name,
                        R"({"carbonKeyCode":3,"carbonModifiers":6144})");
    }
}

// Makes a fresh directory and names a file in it without creating the file. mkdtemp fills in the
// X's in place, so the pattern must be a writable array. The caller removes the directory, which
// is the parent of the returned path.
std::filesystem::path benchFile() {
    char pattern[] = "/tmp/lumenveil-bench-XXXXXX";
    return std::filesystem::path(::mkdtemp(pattern)) / "settings.json";
}

void BM_StoreWrite(benchmark::State& state) {
    FakeMainLoop loop;
    const auto path = benchFile();
    SettingsStore store(loop, path, nullptr);
    fillRealistically(store);
    double strength = 0;
    for (auto _ : state) {
        // Climbs by 0.01 until it passes 0.9, then drops to 0.1, so each write differs from the
        // one before and is a real change.
        strength = strength > 0.9 ? 0.1 : strength + 0.01;
        store.setDouble("dimIntensityLight", strength);
        // Inside the timed loop, so the flush counts towards every step.
        store.flush();
    }
    // Work still queued on the loop runs while the directory exists; removing it first would leave
    // that work without its place.
    loop.runUntilIdle();
    std::filesystem::remove_all(path.parent_path());
}
BENCHMARK(BM_StoreWrite)->Unit(benchmark::kMicrosecond);

void BM_ReadPreferences(benchmark::State& state) {
    FakeMainLoop loop;
    FakeSystemVersion system;
    SettingsStore store(loop);
    // The defaults come first, as the snapshot also needs settings that fillRealistically does not
    // store.
    registerAppDefaults(store, system);
    fillRealistically(store);
    for (auto _ : state) {
        benchmark::DoNotOptimize(readPreferences(store, system));
    }
}
BENCHMARK(BM_ReadPreferences)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace lumenveil
