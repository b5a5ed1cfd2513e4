// Pictures the panels upload: the lift's shadow for a window of the given size (redrawn when
// the window is resized), and Focus mode's picture over a wallpaper for a display.
#include "platform/paint/PanelPainting.h"

#include <benchmark/benchmark.h>

namespace lumenveil {
namespace {

void BM_LiftPicture(benchmark::State& state) {
    const double width = static_cast<double>(state.range(0));
    const double height = static_cast<double>(state.range(1));
    LiftShadow lift;
    // The panel reaches 36 points around the window.
    lift.inner = Rect{36, 36, width, height};
    lift.outline = Rect{0, 0, width, height}.outset(-0.5);
    for (auto _ : state) {
        benchmark::DoNotOptimize(panelpaint::liftPicture(lift, 1, static_cast<int>(width) + 72,
                                                         static_cast<int>(height) + 72));
    }
}
BENCHMARK(BM_LiftPicture)->Args({800, 600})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

void BM_FocusPictureOverWallpaper(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    PanelContent content;
    content.background = Color{0.11, 0.11, 0.12, 1};
    content.image = std::make_shared<Image>(
        Image{2560, 1440, std::vector<std::uint32_t>(2560u * 1440u, 0xFF336699u)});
    content.imageScaling = ImageScaling::aspectFill;
    content.tint = Color{0, 0, 0, 0.35};
    for (auto _ : state) {
        benchmark::DoNotOptimize(panelpaint::imagePicture(content, width, height));
    }
}
BENCHMARK(BM_FocusPictureOverWallpaper)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lumenveil
