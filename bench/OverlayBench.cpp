// The render cycle at drag rate: one cut-out region, and one full render of every surface on
// three displays against the recording fake.
#include "app/ServiceSets.h"
#include "overlay/OverlayEngine.h"
#include "overlay/SharpWindows.h"
#include "platform/fake/FakePlatform.h"
#include "tracking/OnScreenWindows.h"

#include <benchmark/benchmark.h>
#include <cmath>

namespace lumenveil {
namespace {

// Overlapping windows, each 37 points right of and 29 below the one before until fmod wraps the
// position. No window is larger than 880 x 600, so wrapping at width - 900 and height - 700 keeps
// every one inside the given area; both differences must be positive. At a height of 1440, window
// 26 starts at 754 - 740 = 14.
std::vector<FakeWindowServer::Window> cascade(int count, double width, double height) {
    std::vector<FakeWindowServer::Window> windows;
    for (int i = 0; i < count; ++i) {
        const double x = std::fmod(37.0 * i, width - 900);
        const double y = std::fmod(29.0 * i, height - 700);
        // IDs count up from 1000, and the benchmarks pick their sharp windows by that rule. Twelve
        // pids share the windows: of 50, pid 500 owns numbers 0, 12, 24, 36 and 48.
        windows.push_back({static_cast<std::uint32_t>(1000 + i), 500 + i % 12,
                           Rect{x, y, 800 + (i % 5) * 20.0, 600 - (i % 4) * 30.0}});
    }
    return windows;
}

void BM_CutOutPath(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    FakeWindowServer server;
    server.setWindows(cascade(count, 3840, 2160));
    // Read once before the timed loop, so the figure leaves out the cost of listing the windows.
    const auto windows = *server.onScreenWindows();
    const ScreenInfo screen{{0, 0, 3840, 2160}, {0, 0, 3840, 2160}, 1, 1.0};
    const WindowIDSet sharp{1000, 1001, 1002};
    for (auto _ : state) {
        benchmark::DoNotOptimize(cutOutPath(windows, sharp, screen, 2160, CutOutStyle::focus(10)));
    }
}
BENCHMARK(BM_CutOutPath)->Arg(50)->Unit(benchmark::kMicrosecond);

// The worst case: the one sharp window lies behind all the others, so every window in front
// of it shapes its hole.
void BM_CutOutPathSharpAtTheBack(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    FakeWindowServer server;
    server.setWindows(cascade(count, 3840, 2160));
    const auto windows = *server.onScreenWindows();
    const ScreenInfo screen{{0, 0, 3840, 2160}, {0, 0, 3840, 2160}, 1, 1.0};
    // The list runs from front to back, so with 50 windows this is the last one, 1049.
    const WindowIDSet sharp{static_cast<std::uint32_t>(1000 + count - 1)};
    for (auto _ : state) {
        benchmark::DoNotOptimize(cutOutPath(windows, sharp, screen, 2160, CutOutStyle::focus(10)));
    }
}
BENCHMARK(BM_CutOutPathSharpAtTheBack)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_Render(benchmark::State& state) {
    FakePlatform fake;
    // The first two displays are 2560 + 1920 = 4480 wide together, the width given to cascade. The
    // third lies at negative x, where no window reaches.
    fake.screens.setScreens({ScreenInfo{{0, 0, 2560, 1440}, {0, 0, 2560, 1440}, 1, 1.0},
                             ScreenInfo{{2560, 0, 1920, 1080}, {2560, 0, 1920, 1080}, 2, 1.0},
                             ScreenInfo{{-1920, 0, 1920, 1200}, {-1920, 0, 1920, 1200}, 3, 1.0}});
    fake.windowServer.setWindows(cascade(static_cast<int>(state.range(0)), 4480, 1440));
    fake.workspace.frontmostPID = 500;
    SettingsStore store(fake.mainLoop);
    for (const char* key :
         {"focusModeEnabled", "dimmingEnabled", "blurBackgroundEnabled", "desktopCoverEnabled"}) {
        store.setBool(key, true);
    }
    // A long excluded-apps list, as another program may write.
    std::string excluded;
    for (std::int64_t i = 0; i < state.range(1); ++i) {
        excluded += (i ? "," : "") + std::string("org.example.app") + std::to_string(i);
    }
    store.setString("excludedBundleIDs", excluded);
    // The settings are stored before the engine is created, so it starts with all four effects on.
    // The pid 1 belongs to no window here, as theirs run from 500 to 511.
    auto engine = OverlayEngine::create(overlayServices(fake.platform(), store, 1), true);
    engine->start();
    fake.mainLoop.advance(1.0);
    for (auto _ : state) {
        engine->render();
    }
}
BENCHMARK(BM_Render)
    ->Args({50, 0})
    ->Args({50, 10000})
    ->Args({50, 100000})
    ->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace lumenveil
