// The window list on the tracker's hot path: reducing a reading to its signature (every
// reading, and every drag frame).
#include "platform/fake/FakeWindowServer.h"
#include "tracking/OnScreenWindows.h"

#include <benchmark/benchmark.h>

namespace lumenveil {
namespace {

FakeWindowServer serverWith(int count) {
    FakeWindowServer server;
    std::vector<FakeWindowServer::Window> windows;
    for (int i = 0; i < count; ++i) {
        const double offset = 13.37 * i;
        windows.push_back({static_cast<std::uint32_t>(1000 + i), 4000 + i % 40,
                           Rect{offset, offset / 2, 800.25, 600.75}, i % 3 == 0 ? 3 : 0, 1.0,
                           "Application " + std::to_string(i % 40),
                           "Window title " + std::to_string(i)});
        server.setApplicationID(4000 + i % 40, "org.example.app" + std::to_string(i % 40));
    }
    server.setWindows(windows);
    return server;
}

void BM_WindowListSignature(benchmark::State& state) {
    auto server = serverWith(static_cast<int>(state.range(0)));
    const auto windows = *server.onScreenWindows();
    for (auto _ : state) {
        benchmark::DoNotOptimize(windowListSignature(windows, 4001));
    }
}
BENCHMARK(BM_WindowListSignature)->Arg(50)->Arg(500);

} // namespace
} // namespace lumenveil
