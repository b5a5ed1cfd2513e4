// The program in a headless GNOME Shell on Wayland (two virtual monitors of 1280 x 800, Mesa's
// software OpenGL), as a person runs it: our Shell extension draws, the program decides. The
// Shell is this machine's or a Debian root's (LUMENVEIL_BENCH_ROOT=trixie or sid).
//
// BM_GnomeFocusToHole taps a window with the Shell's remote-desktop pointer (already there) and
// reads the screen until the tapped window shows sharp and the other tinted: the time from the
// tap to the first screenshot that shows it, that screenshot included; beside it, the time to
// the first screenshot with the Shell's own sign of the focus change (the top bar's name of the
// focused application), and how many screenshots showed that sign without the new holes (each
// screenshot is one frame). With argument 0 the program is stopped before the tap, so only the
// extension's own move of the holes can show.
//
// BM_GnomeDragShellCpu drags a window by its title bar for three seconds, a step a frame, and
// measures the Shell's CPU meanwhile and how long the drag took, nine times without Lumenveil
// and nine with it, in pairs: with Focus mode on (argument 1), with Blur background on (2) and
// with Focus mode over a chosen picture (3).
//
// BM_GnomeIdle and BM_GnomeMemory: the program's CPU over ten quiet seconds with Focus mode on
// and with every effect off, and its resident memory with every effect on.
#include "BenchRoot.h"
#include "ChosenPicture.h"
#include "GnomeDesktop.h"
#include "ProcessFigures.h"
#include "TimedPanels.h"

#include <QImage>
#include <array>
#include <benchmark/benchmark.h>
#include <csignal>
#include <optional>
#include <sstream>
#include <thread>

namespace lumenveil {
namespace {

using bench::Clock;
using bench::percentile;
using namespace std::chrono_literals;

// Two windows down the first monitor's left side, as the Shell places them.
struct TwoWindows {
    TwoWindows()
        : gnome(2, 1280, 800, "339966", bench::benchRoot()) {
        if (!gnome.isRunning()) {
            return;
        }
        gnome.openWindow("org.example.white", "ffffff");
        for (int i = 0; i < 100 && !gnome.colourBounds("ffffff"); ++i) {
            std::this_thread::sleep_for(50ms);
        }
        gnome.openWindow("org.example.blue", "2850c8");
        for (int i = 0; i < 100 && !gnome.colourBounds("2850c8"); ++i) {
            std::this_thread::sleep_for(50ms);
        }
    }
    bench::RunningProgram program(const std::string& settings) const {
        auto environment = gnome.clientEnvironment();
        environment.push_back("QT_QPA_PLATFORM=");
        return bench::RunningProgram(environment, settings);
    }
    // A picture of the monitor's size in the desktop's folder, drawn once: a gradient, so
    // that no two rows are alike.
    std::string picture() const {
        const std::string path = gnome.runtimeDirectory() + "/picture.png";
        QImage image(1280, 800, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                image.setPixel(x, y, qRgb(x * 255 / image.width(), y * 255 / image.height(), 128));
            }
        }
        image.save(QString::fromStdString(path));
        return path;
    }
    // A window's centre in the extension's last report.
    std::optional<std::pair<int, int>> centre(const std::string& appId) const {
        const auto frame = gnome.reportedFrame(appId);
        if (!frame) {
            return std::nullopt;
        }
        return std::pair{(*frame)[0] + (*frame)[2] / 2, (*frame)[1] + (*frame)[3] / 2};
    }
    testing::GnomeDesktop gnome;
};

using Colour = testing::GnomeDesktop::Rgb;
constexpr Colour kWhite{255, 255, 255};
constexpr Colour kBlue{40, 80, 200};

bool alike(const Colour& p, const Colour& q, int tolerance) {
    return std::abs(p.red - q.red) <= tolerance && std::abs(p.green - q.green) <= tolerance &&
           std::abs(p.blue - q.blue) <= tolerance;
}

// One screenshot's worth, so one frame's: a hash of an area and the colours at points.
struct Sample {
    std::string hash;
    std::vector<Colour> colours;
};

Sample sample(const testing::GnomeDesktop& gnome, const std::array<int, 4>& area,
              const std::vector<std::pair<int, int>>& points) {
    std::string command = "sample";
    for (const int v : area) {
        command += " " + std::to_string(v);
    }
    for (const auto& [x, y] : points) {
        command += " " + std::to_string(x) + " " + std::to_string(y);
    }
    std::istringstream words(gnome.tool(command));
    Sample result;
    words >> result.hash;
    for (Colour c; words >> c.red >> c.green >> c.blue;) {
        result.colours.push_back(c);
    }
    return result;
}

void BM_GnomeFocusToHole(benchmark::State& state) {
    TwoWindows desktop;
    if (!desktop.gnome.isRunning()) {
        state.SkipWithError("no headless GNOME Shell");
        return;
    }
    auto program = desktop.program(R"({"focusModeEnabled": true})");
    std::optional<std::pair<int, int>> white, blue;
    for (int i = 0; i < 100 && !(white && blue); ++i) {
        std::this_thread::sleep_for(50ms);
        white = desktop.centre("org.example.white");
        blue = desktop.centre("org.example.blue");
    }
    if (!white || !blue) {
        state.SkipWithError("the extension reported no windows");
        return;
    }
    // The top bar's name of the focused application, which the Shell draws anew in the frame
    // that shows its focus change.
    constexpr std::array<int, 4> kFocusedName{100, 4, 300, 24};
    const bool programAnswers = state.range(0) != 0;
    std::vector<double> milliseconds, focusMilliseconds;
    int looks = 0, focusWithoutHoles = 0;
    for (auto _ : state) {
        for (int change = 0; change < 20; ++change) {
            const auto& target = change % 2 == 0 ? *white : *blue;
            const auto& other = change % 2 == 0 ? *blue : *white;
            const Colour wanted = change % 2 == 0 ? kWhite : kBlue;
            const Colour otherOwn = change % 2 == 0 ? kBlue : kWhite;
            if (!programAnswers) {
                ::kill(program.pid(), SIGSTOP);
            }
            desktop.gnome.tool("move " + std::to_string(target.first) + " " +
                               std::to_string(target.second));
            const std::string before = sample(desktop.gnome, kFocusedName, {}).hash;
            const auto tapped = Clock::now();
            desktop.gnome.tool("tap");
            bool focusSeen = false;
            for (int look = 0; look < 200; ++look) {
                const auto seen = sample(desktop.gnome, kFocusedName, {target, other});
                const double since =
                    std::chrono::duration<double, std::milli>(Clock::now() - tapped).count();
                if (seen.colours.size() != 2) {
                    continue;
                }
                ++looks;
                const bool focusShown = seen.hash != before;
                const bool holesShown =
                    alike(seen.colours[0], wanted, 2) && !alike(seen.colours[1], otherOwn, 30);
                if (focusShown && !focusSeen) {
                    focusSeen = true;
                    focusMilliseconds.push_back(since);
                }
                if (focusShown && !holesShown) {
                    ++focusWithoutHoles;
                }
                if (holesShown) {
                    milliseconds.push_back(since);
                    break;
                }
            }
            ::kill(program.pid(), SIGCONT);
            std::this_thread::sleep_for(300ms);
        }
    }
    // What one screenshot of a pixel costs, read alone.
    std::vector<double> reads;
    for (int i = 0; i < 20; ++i) {
        const auto before = Clock::now();
        desktop.gnome.pixel(white->first, white->second);
        reads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    }
    state.counters["median_ms"] = percentile(milliseconds, 0.5);
    state.counters["p90_ms"] = percentile(milliseconds, 0.9);
    state.counters["changes_seen"] = static_cast<double>(milliseconds.size());
    state.counters["focus_median_ms"] = percentile(focusMilliseconds, 0.5);
    state.counters["screens_focus_without_holes"] = focusWithoutHoles;
    state.counters["screens_looked_at"] = looks;
    state.counters["pixel_read_ms"] = percentile(reads, 0.5);
}
BENCHMARK(BM_GnomeFocusToHole)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// What one drag cost: how long it took and the Shell's CPU meanwhile, in percent of a core.
struct DragFigures {
    double seconds = 0;
    double percent = 0;
};

// Drags a window by its title bar by (dx, dy), a step a frame for three seconds, as a person
// would: the tool's next step waits for the Shell to take the last, so a Shell that falls
// behind makes the drag take longer.
DragFigures dragBy(const testing::GnomeDesktop& gnome, std::pair<int, int> from, int dx, int dy) {
    const double before = bench::cpuSeconds(gnome.shellProcess());
    const auto started = Clock::now();
    gnome.tool("drag " + std::to_string(from.first) + " " + std::to_string(from.second) + " " +
               std::to_string(from.first + dx) + " " + std::to_string(from.second + dy) + " 180");
    DragFigures figures;
    figures.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    figures.percent = (bench::cpuSeconds(gnome.shellProcess()) - before) / figures.seconds * 100.0;
    return figures;
}

void BM_GnomeDragShellCpu(benchmark::State& state) {
    TwoWindows desktop;
    if (!desktop.gnome.isRunning()) {
        state.SkipWithError("no headless GNOME Shell");
        return;
    }
    // The white window's title bar: its colour's top edge, less the bar's height.
    const auto white = desktop.gnome.colourBounds("ffffff");
    if (!white) {
        state.SkipWithError("the white window does not show");
        return;
    }
    const std::string settings = state.range(0) == 1 ? R"({"focusModeEnabled": true})"
                                 : state.range(0) == 2
                                     ? R"({"blurBackgroundEnabled": true})"
                                     : testing::focusOverPicture(desktop.picture());
    // The load of the machine's other work drifts: each round drags once without Lumenveil and
    // once with it, the first of the two taking turns, and the ratio is taken round by round.
    constexpr int kRounds = 9;
    std::pair<int, int> title{(*white)[0] + (*white)[2] / 2, (*white)[1] - 12};
    int direction = 1;
    const auto dragOnce = [&] {
        const auto figures = dragBy(desktop.gnome, title, direction * 600, direction * 200);
        title = {title.first + direction * 600, title.second + direction * 200};
        direction = -direction;
        return figures;
    };
    const auto dragWith = [&] {
        auto program = desktop.program(settings);
        std::this_thread::sleep_for(3s);
        const auto figures = dragOnce();
        return figures;
    };
    std::vector<double> alone, with, ratios, seconds, aloneSeconds;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            DragFigures without, withIt;
            if (round % 2 == 0) {
                std::this_thread::sleep_for(2s);
                without = dragOnce();
                withIt = dragWith();
            } else {
                withIt = dragWith();
                std::this_thread::sleep_for(2s);
                without = dragOnce();
            }
            alone.push_back(without.percent);
            aloneSeconds.push_back(without.seconds);
            with.push_back(withIt.percent);
            seconds.push_back(withIt.seconds);
            ratios.push_back(without.percent > 0 ? withIt.percent / without.percent : 0);
        }
    }
    state.counters["shell_cpu_percent"] = percentile(with, 0.5);
    state.counters["alone_cpu_percent"] = percentile(alone, 0.5);
    state.counters["ratio_to_alone"] = percentile(ratios, 0.5);
    state.counters["drag_seconds"] = percentile(seconds, 0.5);
    state.counters["drag_seconds_max"] = percentile(seconds, 1.0);
    state.counters["alone_drag_seconds"] = percentile(aloneSeconds, 0.5);
}
BENCHMARK(BM_GnomeDragShellCpu)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// CPU over ten quiet seconds: with Focus mode on (argument 1) and with every effect off (0).
void BM_GnomeIdle(benchmark::State& state) {
    TwoWindows desktop;
    if (!desktop.gnome.isRunning()) {
        state.SkipWithError("no headless GNOME Shell");
        return;
    }
    auto program = desktop.program(state.range(0) ? R"({"focusModeEnabled": true})"
                                                  : R"({"focusModeEnabled": false})");
    std::this_thread::sleep_for(4s);
    double percent = 0;
    for (auto _ : state) {
        percent = bench::cpuPercentOver(program.pid(), 10);
    }
    state.counters["cpu_percent"] = percent;
}
BENCHMARK(BM_GnomeIdle)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Resident memory with Focus mode, Dim background, Blur background and Cover desktop on.
void BM_GnomeMemory(benchmark::State& state) {
    TwoWindows desktop;
    if (!desktop.gnome.isRunning()) {
        state.SkipWithError("no headless GNOME Shell");
        return;
    }
    auto program = desktop.program(R"({"focusModeEnabled": true, "dimmingEnabled": true,
        "blurBackgroundEnabled": true, "desktopCoverEnabled": true})");
    long resident = -1;
    for (auto _ : state) {
        std::this_thread::sleep_for(5s);
        resident = bench::residentKilobytes(program.pid());
    }
    state.counters["rss_mb"] = static_cast<double>(resident) / 1024.0;
}
BENCHMARK(BM_GnomeMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace lumenveil
