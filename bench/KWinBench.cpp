// The program in a headless KWin session (its virtual backend, Mesa's software OpenGL,
// 1280 x 800), this machine's or a Debian root's (LUMENVEIL_BENCH_ROOT=trixie or sid).
//
// BM_KWinFocusToCommit runs the KWin platform and the overlay engine in this process: from our
// KWin script's report of a newly active window, as the window list tells its watchers, to
// the new hole handed to the Focus panel, which draws and commits its buffer within that call
// unless the compositor is still busy with the last frame. A click of KWin's fake input moves
// the focus; from the click to the report is KWin's share.
//
// BM_KWinDragLag drags a window by its title bar with KWin's fake input, a step a frame, and
// counts the frames from each step of the pointer to the hole at the window's new place (also
// from the step the window first moved with: KWin waits for the pointer to go some way first),
// and the program's share, from each report of our script to the hole it tells of.
//
// BM_KWinIdle and BM_KWinMemory run the program itself: its CPU over ten quiet seconds with
// Focus mode on and with every effect off, and its resident memory with every effect on, beside
// X11's with the same settings at the same size.
#include "KWinDesktop.h"
#include "BenchRoot.h"
#include "ProcessFigures.h"
#include "TimedPanels.h"
#include "X11Yardstick.h"
#include "app/ServiceSets.h"
#include "overlay/OverlayEngine.h"
#include "platform/WindowServer.h"
#include "platform/wayland/kwin/KWinPlatform.h"
#include "prefs/SettingsStore.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace lumenveil {
namespace {

using bench::Clock;
using bench::benchRoot;
using bench::percentile;
using namespace std::chrono_literals;

// Two windows side by side on a KWin of its own.
struct TwoWindows {
    explicit TwoWindows(int width = 1280)
        : kwin(width, width * 10 / 16, "339966", benchRoot()) {
        if (!kwin.isRunning()) {
            return;
        }
        kwin.openWindow("org.example.white", "ffffff");
        kwin.openWindow("org.example.blue", "2850c8");
        for (const auto& [id, x] :
             {std::pair{"org.example.white", 40}, {"org.example.blue", 640}}) {
            for (int i = 0; i < 40 && !kwin.windowRect(id); ++i) {
                std::this_thread::sleep_for(50ms);
            }
            kwin.place(id, x, 150, 500, 400);
        }
    }
    testing::KWinDesktop kwin;
};

// The KWin platform and the overlay engine in this process, in Focus mode.
struct InProcessKWin {
    InProcessKWin() {
        if (!desktop.kwin.isRunning()) {
            return;
        }
        // An empty value is none: a sway started later (the next benchmark's, in a Debian root's
        // KWin) would take an empty SWAYSOCK for its socket's path and end at once.
        for (const auto& entry : desktop.kwin.clientEnvironment()) {
            const auto equals = entry.find('=');
            const std::string variable = entry.substr(0, equals);
            if (equals + 1 == entry.size()) {
                ::unsetenv(variable.c_str());
            } else {
                ::setenv(variable.c_str(), entry.substr(equals + 1).c_str(), 1);
            }
        }
        application = std::make_unique<QGuiApplication>(argc, argv);
        platform = std::make_unique<KWinPlatform>(KWinPlatform::Options{LUMENVEIL_KWIN_SCRIPT, ""});
        if (!platform->isAvailable()) {
            std::fprintf(stderr, "%s\n", platform->problem().c_str());
            return;
        }
        const Platform p = platform->platform();
        // Before the engine's: told as the report arrives, before the engine reads it.
        watch = p.windowServer.watchChanges([this](const WindowListChange& change) {
            told = Clock::now();
            if (change.windows && !change.windows->empty()) {
                reports.emplace_back(told, change.windows->front().bounds.x);
            }
        });
        panels = std::make_unique<bench::TimedFactory>(p.panelFactory);
        store = std::make_unique<SettingsStore>(p.mainLoop);
        store->setBool("focusModeEnabled", true);
        engine = OverlayEngine::create(overlayServices(panels->platformWith(p), *store, ::getpid()),
                                       true);
        engine->start();
        bench::settle(1500ms);
        running = true;
    }
    ~InProcessKWin() {
        if (engine) {
            engine->stop();
        }
    }

    TwoWindows desktop;
    int argc = 1;
    char name[6] = "bench";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QGuiApplication> application;
    std::unique_ptr<KWinPlatform> platform;
    std::unique_ptr<bench::TimedFactory> panels;
    std::unique_ptr<SettingsStore> store;
    std::shared_ptr<OverlayEngine> engine;
    Registration watch;
    // When the window list last told its watchers of a report.
    Clock::time_point told;
    // Each report, with the left edge of the window in front.
    std::vector<std::pair<Clock::time_point, double>> reports;
    bool running = false;
};

// One for every benchmark in this process: Qt's session bus connection outlives an
// application, and would outlive the KWin of a second one. It ends before main returns: at
// the exit, after some of Qt's own globals, the application's input devices crashed as it
// went and the KWin was left running.
std::unique_ptr<InProcessKWin> theInProcessKWin;

InProcessKWin& inProcessKWin() {
    if (!theInProcessKWin) {
        theInProcessKWin = std::make_unique<InProcessKWin>();
    }
    return *theInProcessKWin;
}

// The focus goes from one window to the other a hundred times, by clicks.
void BM_KWinFocusToCommit(benchmark::State& state) {
    InProcessKWin& in = inProcessKWin();
    if (!in.running) {
        state.SkipWithError("no headless KWin, or the KWin platform does not start");
        return;
    }
    std::vector<double> programTimes, clickTimes;
    int missed = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            const auto shapedBefore = in.panels->shaped;
            const auto start = Clock::now();
            // The tool runs on a thread, so the loop answers meanwhile.
            std::thread click([&] { in.desktop.kwin.click(i % 2 == 0 ? 200 : 800, 400); });
            while (in.panels->shaped == shapedBefore && Clock::now() - start < 2s) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            }
            click.join();
            if (in.panels->shaped == shapedBefore) {
                ++missed;
                continue;
            }
            programTimes.push_back(
                std::chrono::duration<double, std::milli>(in.panels->shaped - in.told).count());
            clickTimes.push_back(
                std::chrono::duration<double, std::milli>(in.panels->shaped - start).count());
            bench::settle(100ms);
        }
    }
    state.counters["program_median_ms"] = percentile(programTimes, 0.5);
    state.counters["program_p90_ms"] = percentile(programTimes, 0.9);
    state.counters["program_p99_ms"] = percentile(programTimes, 0.99);
    state.counters["program_max_ms"] = percentile(programTimes, 1.0);
    state.counters["with_click_tool_median_ms"] = percentile(clickTimes, 0.5);
    state.counters["missed"] = missed;
}
BENCHMARK(BM_KWinFocusToCommit)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The blue window dragged by its title bar 4 points a frame for two seconds.
void BM_KWinDragLag(benchmark::State& state) {
    InProcessKWin& in = inProcessKWin();
    if (!in.running) {
        state.SkipWithError("no headless KWin, or the KWin platform does not start");
        return;
    }
    // Where the drag starts, whatever an earlier run left (a repetition's).
    in.desktop.kwin.place("org.example.blue", 640, 150, 500, 400);
    bench::settle(500ms);
    in.desktop.kwin.click(800, 400);
    bench::settle(500ms);
    // The hole's left edge on a row through the window: the first pixel from the left the
    // Focus panel leaves out right of the white window.
    std::vector<std::pair<Clock::time_point, int>> holes;
    in.panels->maskWatch = [&](const std::optional<Region>& visible) {
        if (!visible) {
            return;
        }
        for (int x = 560; x < 1280; ++x) {
            if (!visible->contains(x, 450)) {
                holes.emplace_back(Clock::now(), x);
                return;
            }
        }
    };
    std::string steps;
    for (auto _ : state) {
        holes.clear();
        in.reports.clear();
        std::thread drag([&] {
            steps = in.desktop.kwin.tool({"drag", "900", "165", "1140", "165", "60"});
        });
        const auto until = Clock::now() + 2s;
        while (Clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        drag.join();
        bench::settle(300ms);
    }
    // The KWin and its panels outlive this run; what it watched with does not.
    in.panels->maskWatch = nullptr;
    // Each step: when the pointer moved, and how far; the window moves with it from x = 640,
    // once the pointer has gone as far as KWin waits for before it moves a window at all.
    const int firstMoved = [&] {
        const auto moved = std::find_if(in.reports.begin(), in.reports.end(),
                                        [](const auto& report) { return report.second > 640; });
        return moved == in.reports.end() ? 1 << 30 : static_cast<int>(moved->second);
    }();
    std::vector<double> lags;
    std::vector<double> moving;
    // The pointer's step the window first moved with (1 for the first step).
    int firstMovingStep = -1;
    std::istringstream lines(steps);
    long long nanoseconds = 0;
    double pointer = 0;
    for (int step = 1; lines >> nanoseconds >> pointer; ++step) {
        const Clock::time_point sent{std::chrono::nanoseconds(nanoseconds)};
        const int x = static_cast<int>(640 + (pointer - 900));
        if (firstMovingStep < 0 && x >= firstMoved) {
            firstMovingStep = step;
        }
        const auto reached = std::find_if(holes.begin(), holes.end(), [&](const auto& hole) {
            return hole.first >= sent && hole.second >= x;
        });
        if (reached != holes.end()) {
            lags.push_back(std::chrono::duration<double>(reached->first - sent) / 16.667ms);
            if (x >= firstMoved) {
                moving.push_back(lags.back());
            }
        }
    }
    // The program's share: from each report of KWin's script to the hole it tells of.
    std::vector<double> program;
    for (const auto& [told, x] : in.reports) {
        const auto reached = std::find_if(holes.begin(), holes.end(), [&](const auto& hole) {
            return hole.first >= told && hole.second >= x;
        });
        if (reached != holes.end()) {
            program.push_back(
                std::chrono::duration<double, std::milli>(reached->first - told).count());
        }
    }
    state.counters["first_move_frames"] = lags.empty() ? -1 : lags.front();
    state.counters["median_frames"] = percentile(lags, 0.5);
    state.counters["p90_frames"] = percentile(lags, 0.9);
    state.counters["max_frames"] = percentile(lags, 1.0);
    state.counters["steps_seen"] = static_cast<double>(lags.size());
    state.counters["first_moving_step"] = firstMovingStep;
    // From the step the window first moved with.
    state.counters["moving_first_frames"] = moving.empty() ? -1 : moving.front();
    state.counters["moving_max_frames"] = percentile(moving, 1.0);
    state.counters["program_max_ms"] = percentile(program, 1.0);
}
BENCHMARK(BM_KWinDragLag)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

bench::RunningProgram kwinProgram(const testing::KWinDesktop& kwin, const std::string& settings) {
    auto environment = kwin.clientEnvironment();
    environment.push_back("QT_QPA_PLATFORM=");
    return bench::RunningProgram(environment, settings);
}

// CPU over ten quiet seconds: with Focus mode on (argument 1) and with every effect off (0).
void BM_KWinIdle(benchmark::State& state) {
    TwoWindows desktop;
    if (!desktop.kwin.isRunning()) {
        state.SkipWithError(desktop.kwin.whyNotRunning().c_str());
        return;
    }
    auto program = kwinProgram(desktop.kwin, state.range(0) ? R"({"focusModeEnabled": true})"
                                                            : R"({"focusModeEnabled": false})");
    std::this_thread::sleep_for(4s);
    double percent = 0;
    for (auto _ : state) {
        percent = bench::cpuPercentOver(program.pid(), 10);
    }
    state.counters["cpu_percent"] = percent;
}
BENCHMARK(BM_KWinIdle)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Resident memory with every effect on (Focus mode, Dim background, Blur background, Cover
// desktop and the border), beside X11's with the same settings at the same size.
void BM_KWinMemory(benchmark::State& state) {
    constexpr const char* kEveryEffect = R"({"focusModeEnabled": true, "dimmingEnabled": true,
        "blurBackgroundEnabled": true, "desktopCoverEnabled": true,
        "activeWindowBorderEnabled": true})";
    const int width = static_cast<int>(state.range(0));
    TwoWindows desktop(width);
    if (!desktop.kwin.isRunning()) {
        state.SkipWithError(desktop.kwin.whyNotRunning().c_str());
        return;
    }
    auto program = kwinProgram(desktop.kwin, kEveryEffect);
    long resident = -1;
    for (auto _ : state) {
        std::this_thread::sleep_for(5s);
        resident = bench::residentKilobytes(program.pid());
    }
    state.counters["rss_mb"] = static_cast<double>(resident) / 1024.0;
    state.counters["x11_rss_mb"] =
        static_cast<double>(bench::x11ResidentKilobytes(width, width * 10 / 16, kEveryEffect, 5s)) /
        1024.0;
}
BENCHMARK(BM_KWinMemory)
    ->Arg(1280)
    ->Arg(2560)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
} // namespace lumenveil

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    lumenveil::theInProcessKWin.reset();
    return 0;
}
