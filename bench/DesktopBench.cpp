// The program as a person runs it, on a virtual desktop with 20 windows and a compositor:
// CPU while idle and while a window is dragged, resident memory against a bare Qt program,
// and the time from start to the first visible panel. Each runs once; the figures are
// counters.
#include "EndToEnd.h"
#include "ProcessFigures.h"
#include "prefs/Base64.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xtest.h>

#ifndef LUMENVEIL_BARE_QT
#error "LUMENVEIL_BARE_QT names the yardstick program"
#endif

namespace lumenveil::testing {
namespace {

using bench::cpuSeconds;
using bench::residentKilobytes;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the program says about its main loop when it ends (LUMENVEIL_REPORT_LOOP).
struct LoopReport {
    double renders = -1;
    double longestGapMs = -1;
};
LoopReport loopReport(LumenveilProcess& program) {
    program.terminate();
    const std::string errors = program.errorOutput();
    LoopReport report;
    long renders = 0;
    long gap = 0;
    const auto said = errors.rfind("lumenveil: ");
    if (said != std::string::npos &&
        std::sscanf(errors.c_str() + said, "lumenveil: %ld renders, longest loop gap %ld ms",
                    &renders, &gap) == 2) {
        report.renders = static_cast<double>(renders);
        report.longestGapMs = static_cast<double>(gap);
    }
    return report;
}

struct Desk {
    explicit Desk(int width = 1280, int height = 800, bool compositorBlur = true,
                  bool dummyDriver = false)
        : desktop(DesktopOptions{width, height, dummyDriver, true, compositorBlur})
        , c(desktop.isRunning() ? desktop.connect() : nullptr) {}
    ~Desk() {
        windows.clear();
        if (c) {
            xcb_disconnect(c);
        }
    }
    // Twenty windows in a cascade, the last (front) one white.
    void populate() {
        for (int i = 0; i < 20; ++i) {
            const int shade = 60 + i * 9;
            windows.push_back(std::make_unique<SolidWindow>(c, 30 + i * 30, 20 + i * 20, 420, 300,
                                                            i == 19 ? Rgb{255, 255, 255}
                                                                    : Rgb{shade, 90, 160 - i * 4},
                                                            "Window " + std::to_string(i)));
        }
        eventually([&] {
            const auto f = windows.back()->frame();
            return f.width > 0 &&
                   near(Screenshot(c, f.x + 50, f.y + 50, 1, 1).at(f.x + 50, f.y + 50),
                        Rgb{255, 255, 255}, 0);
        });
    }
    Rgb pixel(int x, int y) { return Screenshot(c, x, y, 1, 1).at(x, y); }

    VirtualDesktop desktop;
    xcb_connection_t* c;
    std::vector<std::unique_ptr<SolidWindow>> windows;
};

// The twenty windows on the desktop, or the benchmark skipped when there is no desktop.
bool populated(benchmark::State& state, Desk& desk) {
    if (!desk.c) {
        state.SkipWithError("no virtual desktop");
        return false;
    }
    desk.populate();
    return true;
}

// Focus mode on, and two seconds for the program to show it.
void startInFocusMode(LumenveilProcess& program) {
    program.writeSettings(R"({"focusModeEnabled": true})");
    program.start();
    std::this_thread::sleep_for(2s);
}

void BM_IdleCpuInFocusMode(benchmark::State& state) {
    Desk desk;
    if (!populated(state, desk)) {
        return;
    }
    LumenveilProcess program(desk.desktop);
    startInFocusMode(program);
    double percent = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(program.pid());
        const auto start = Clock::now();
        std::this_thread::sleep_for(10s);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        percent = 100 * (cpuSeconds(program.pid()) - before) / wall;
    }
    state.counters["cpu_percent_of_one_core"] = percent;
}
BENCHMARK(BM_IdleCpuInFocusMode)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The tiles of the full-screen panels the program shows (Focus, Blur background): window and
// position. The lift and the border, which lie around a window and draw its outline, are
// left out.
struct PanelTile {
    xcb_window_t window;
    int x;
    int y;
};

std::vector<PanelTile> panelTiles(xcb_connection_t* c) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    std::vector<PanelTile> tiles;
    const xcb_window_t* children = tree ? xcb_query_tree_children(tree) : nullptr;
    for (int i = 0; tree && i < xcb_query_tree_children_length(tree); ++i) {
        auto* name = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64),
            nullptr);
        auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
        auto* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        const std::string text =
            name ? std::string(static_cast<const char*>(xcb_get_property_value(name)),
                               static_cast<std::size_t>(xcb_get_property_value_length(name)))
                 : "";
        const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        if (text == "Lumenveil overlay" && geometry && attributes &&
            attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
            geometry->width == screen->width_in_pixels &&
            geometry->height == screen->height_in_pixels) {
            tiles.push_back(PanelTile{children[i], geometry->x, geometry->y});
        }
        std::free(name);
        std::free(geometry);
        std::free(attributes);
    }
    std::free(tree);
    return tiles;
}

// How many pixels of the frame's row through its middle the panels still cover: 0 when the
// window lies wholly inside its hole.
int coveredPixels(xcb_connection_t* c, const std::vector<PanelTile>& tiles,
                  const SolidWindow::Frame& f) {
    const int row = f.y + f.height / 2;
    int covered = 0;
    for (const PanelTile& tile : tiles) {
        auto* shape = xcb_shape_get_rectangles_reply(
            c, xcb_shape_get_rectangles(c, tile.window, XCB_SHAPE_SK_BOUNDING), nullptr);
        if (!shape) {
            continue;
        }
        const auto* rects = xcb_shape_get_rectangles_rectangles(shape);
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(shape); ++i) {
            const int x = tile.x + rects[i].x;
            const int y = tile.y + rects[i].y;
            if (row >= y && row < y + rects[i].height) {
                covered +=
                    std::max(0, std::min(f.x + f.width, x + rects[i].width) - std::max(f.x, x));
            }
        }
        std::free(shape);
    }
    return covered;
}

// Input as a person gives it, through XTest on the bench's own connection.
void fakeInput(xcb_connection_t* c, std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, root, static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y), 0);
    xcb_flush(c);
}

// A three-second window drag: the program's CPU, and how often the window's leading edge is
// inside the hole (sharp) when sampled. The X server's and the compositor's CPU are shown too:
// on a virtual desktop they draw the blur in software.
void dragBenchmark(benchmark::State& state, const std::string& settings,
                   bool compositorBlur = true) {
    Desk desk(1280, 800, compositorBlur);
    if (!populated(state, desk)) {
        return;
    }
    LumenveilProcess program(desk.desktop);
    program.writeSettings(settings);
    program.environment.push_back("LUMENVEIL_REPORT_LOOP=1");
    program.start();
    std::this_thread::sleep_for(2s);
    SolidWindow& front = *desk.windows.back();
    const auto f = front.frame();
    // The title bar, where the window manager takes the drag.
    int x = f.x + 60;
    const int y = f.y + 8;
    double percent = 0;
    int samples = 0;
    int sharp = 0;
    int worstLag = 0;
    std::vector<int> lags;
    // None with every effect off: then only the CPU figures are taken.
    const auto tiles = panelTiles(desk.c);
    for (auto _ : state) {
        fakeInput(desk.c, XCB_MOTION_NOTIFY, 0, x, y);
        std::this_thread::sleep_for(100ms);
        fakeInput(desk.c, XCB_BUTTON_PRESS, 1);
        const double before = cpuSeconds(program.pid());
        const double serverBefore = cpuSeconds(desk.desktop.serverPid());
        const double compositorBefore = cpuSeconds(desk.desktop.compositorPid());
        const auto start = Clock::now();
        // Three seconds, one step per frame at 60 Hz, 3 pixels to the left each. Just before
        // each step, a frame after the last, the hole as the server holds it is compared with
        // where the window is: the window's pixels still under the panel, in 3-pixel frames.
        for (int step = 0; step < 180; ++step) {
            if (!tiles.empty() && step % 3 == 2) {
                const int covered = coveredPixels(desk.c, tiles, front.frame());
                ++samples;
                sharp += covered == 0 ? 1 : 0;
                worstLag = std::max(worstLag, (covered + 2) / 3);
                lags.push_back((covered + 2) / 3);
                if (std::getenv("LUMENVEIL_BENCH_SHOTS") && step % 60 == 59) {
                    desk.desktop.run({"import", "-window", "root",
                                      "/tmp/drag-" + std::to_string(step) + ".png"});
                }
            }
            x -= 3;
            fakeInput(desk.c, XCB_MOTION_NOTIFY, 0, x, y);
            std::this_thread::sleep_until(start + (step + 1) * 16667us);
        }
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        percent = 100 * (cpuSeconds(program.pid()) - before) / wall;
        state.counters["x_server_cpu_percent"] =
            100 * (cpuSeconds(desk.desktop.serverPid()) - serverBefore) / wall;
        state.counters["compositor_cpu_percent"] =
            100 * (cpuSeconds(desk.desktop.compositorPid()) - compositorBefore) / wall;
        fakeInput(desk.c, XCB_BUTTON_RELEASE, 1);
        state.counters["window_moved_px"] = f.x - front.frame().x;
        if (std::getenv("LUMENVEIL_BENCH_SHOTS")) {
            std::this_thread::sleep_for(1500ms);
            desk.desktop.run({"import", "-window", "root", "/tmp/drag-after.png"});
            desk.desktop.run({"sh", "-c", "xwininfo -root -children > /tmp/drag-tree.txt"});
        }
    }
    // Every render of the run: the start, the three-second drag at 60 Hz and the settling. One
    // per display frame at most means no more than about 180 for the drag.
    std::this_thread::sleep_for(1s);
    state.counters["renders_in_run"] = loopReport(program).renders;
    state.counters["cpu_percent_of_one_core"] = percent;
    state.counters["window_in_hole_percent"] = samples ? 100.0 * sharp / samples : 0;
    state.counters["worst_lag_frames"] = worstLag;
    std::sort(lags.begin(), lags.end());
    state.counters["median_lag_frames"] = lags.empty() ? 0 : lags[lags.size() / 2];
    state.counters["p90_lag_frames"] = lags.empty() ? 0 : lags[lags.size() * 9 / 10];
}
void BM_DragCpuWithBlurBackground(benchmark::State& state) {
    dragBenchmark(state, R"({"blurBackgroundEnabled": true})");
}
BENCHMARK(BM_DragCpuWithBlurBackground)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The same with the compositor's blur rule left out: the program does exactly the same work,
// but the server no longer blurs in software, so the lag shows the program's own pace.
void BM_DragCpuWithBlurBackgroundUnblurred(benchmark::State& state) {
    dragBenchmark(state, R"({"blurBackgroundEnabled": true})", false);
}
BENCHMARK(BM_DragCpuWithBlurBackgroundUnblurred)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The yardstick: the same drag with the program running but every effect off, which shows
// what the window manager and the compositor cost the X server by themselves.
void BM_DragWithEveryEffectOff(benchmark::State& state) {
    dragBenchmark(state, R"({})");
}
BENCHMARK(BM_DragWithEveryEffectOff)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_DragCpuInFocusMode(benchmark::State& state) {
    dragBenchmark(state, R"({"focusModeEnabled": true})");
}
BENCHMARK(BM_DragCpuInFocusMode)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Resident memory with Focus mode, Dim background, Cover desktop and Blur background on,
// against the yardstick, on a display of the given size.
void BM_ResidentMemoryAllSurfaces(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    Desk desk(width, height);
    if (!desk.c) {
        state.SkipWithError("no virtual desktop");
        return;
    }
    long ours = 0;
    long bare = 0;
    for (auto _ : state) {
        LumenveilProcess program(desk.desktop);
        program.writeSettings(R"({"focusModeEnabled": true, "dimmingEnabled": true,
            "desktopCoverEnabled": true, "blurBackgroundEnabled": true})");
        program.start();
        std::this_thread::sleep_for(3s);
        ours = residentKilobytes(program.pid());
        program.terminate();

        const pid_t yardstick =
            spawnProgram({LUMENVEIL_BARE_QT}, SpawnOptions{{"DISPLAY=" + desk.desktop.display()}});
        std::this_thread::sleep_for(3s);
        bare = residentKilobytes(yardstick);
        ::kill(yardstick, SIGTERM);
        int status = 0;
        ::waitpid(yardstick, &status, 0);
    }
    state.counters["lumenveil_rss_kb"] = static_cast<double>(ours);
    state.counters["bare_qt_rss_kb"] = static_cast<double>(bare);
    state.counters["ratio"] = bare ? static_cast<double>(ours) / static_cast<double>(bare) : 0;
}
BENCHMARK(BM_ResidentMemoryAllSurfaces)
    ->Args({1280, 800})
    ->Args({2560, 1600})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// From the process start to the first screen that shows the Focus tint; the median of five.
void BM_StartToFirstVisiblePanel(benchmark::State& state) {
    Desk desk;
    if (!populated(state, desk)) {
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        for (int run = 0; run < 5; ++run) {
            LumenveilProcess program(desk.desktop);
            program.writeSettings(R"({"focusModeEnabled": true})");
            // A strip of the backmost window that nothing covers: tinted once a panel shows.
            const Rgb untinted = desk.pixel(40, 200);
            const auto start = Clock::now();
            program.start();
            while (Clock::now() - start < 5s && near(desk.pixel(40, 200), untinted, 10)) {
                std::this_thread::sleep_for(2ms);
            }
            times.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            program.terminate();
            std::this_thread::sleep_for(500ms);
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
}
BENCHMARK(BM_StartToFirstVisiblePanel)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The window the window manager names active (_NET_ACTIVE_WINDOW), none when it names none.
xcb_window_t activeWindow(xcb_connection_t* c) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 18, "_NET_ACTIVE_WINDOW"), nullptr);
    if (!atom) {
        return XCB_WINDOW_NONE;
    }
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    std::free(atom);
    xcb_window_t window = XCB_WINDOW_NONE;
    if (reply && xcb_get_property_value_length(reply) == 4) {
        window = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    }
    std::free(reply);
    return window;
}

// Focus mode on twenty windows; a click on the backmost window, then on the frontmost one, ten
// times each: the time from the click to the hole lying wholly around the clicked window, as
// the X server holds the panel's shape (the window manager's raise included).
void BM_ClickToHoleMoved(benchmark::State& state) {
    Desk desk;
    if (!populated(state, desk)) {
        return;
    }
    LumenveilProcess program(desk.desktop);
    startInFocusMode(program);
    const auto tiles = panelTiles(desk.c);
    if (tiles.empty()) {
        state.SkipWithError("no Focus panel");
        return;
    }
    SolidWindow& back = *desk.windows.front();
    SolidWindow& front = *desk.windows.back();
    std::vector<double> times;
    std::vector<double> managerTimes;
    int missed = 0;
    for (auto _ : state) {
        for (int click = 0; click < 20; ++click) {
            SolidWindow& target = click % 2 == 0 ? back : front;
            const auto f = target.frame();
            // The back window's uncovered left strip, or the front window's far right side.
            const int x = click % 2 == 0 ? f.x + 12 : f.x + f.width - 20;
            fakeInput(desk.c, XCB_MOTION_NOTIFY, 0, x, f.y + f.height / 2);
            std::this_thread::sleep_for(50ms);
            const auto start = Clock::now();
            fakeInput(desk.c, XCB_BUTTON_PRESS, 1);
            fakeInput(desk.c, XCB_BUTTON_RELEASE, 1);
            bool moved = false;
            bool activated = false;
            while (Clock::now() - start < 2s) {
                if (!activated && activeWindow(desk.c) == target.id()) {
                    activated = true;
                    managerTimes.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                }
                if (coveredPixels(desk.c, tiles, target.frame()) == 0) {
                    moved = true;
                    break;
                }
            }
            if (moved) {
                times.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            } else {
                ++missed;
            }
            std::this_thread::sleep_for(300ms);
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times.empty() ? -1 : times[times.size() / 2];
    state.counters["max_ms"] = times.empty() ? -1 : times.back();
    state.counters["missed"] = missed;
    std::sort(managerTimes.begin(), managerTimes.end());
    state.counters["window_manager_median_ms"] =
        managerTimes.empty() ? -1 : managerTimes[managerTimes.size() / 2];
}
BENCHMARK(BM_ClickToHoleMoved)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Focus mode for twelve seconds while another program moves a window twice a second, and
// meanwhile the pictures change: a 4K wallpaper replaces the desktop's picture, Focus mode
// switches to a chosen 4K picture, a 4K display is plugged in beside the first (with the
// argument 1), and Focus mode goes back to the wallpaper. The longest the main loop was kept from
// turning, with GNOME's schemas installed but an openbox session whose picture feh set.
void BM_MainLoopStallWhilePicturesChange(benchmark::State& state) {
    Desk desk(1920, 1080, true, true);
    if (!desk.desktop.isRunning()) {
        state.SkipWithError("no virtual desktop");
        return;
    }
    desk.populate();
    LumenveilProcess program(desk.desktop);
    const std::string first = program.home() + "/wallpaper.png";
    const std::string large = program.home() + "/wallpaper-4k.png";
    const std::string chosen = program.home() + "/chosen-4k.png";
    desk.desktop.run({"convert", "-size", "1920x1080", "gradient:#204060-#a0c0e0", first});
    desk.desktop.run({"convert", "-size", "3840x2160", "gradient:#603020-#e0c0a0", large});
    desk.desktop.run({"convert", "-size", "3840x2160", "plasma:", chosen});
    auto setWallpaper = [&](const std::string& picture) {
        std::ofstream(program.home() + "/.fehbg")
            << "feh --no-fehbg --bg-fill '" << picture << "'\n";
    };
    setWallpaper(first);
    struct stat info {};
    ::stat(chosen.c_str(), &info);
    const std::string bookmark = nlohmann::json{{"path", chosen},
                                                {"device", static_cast<std::uint64_t>(info.st_dev)},
                                                {"inode", static_cast<std::uint64_t>(info.st_ino)}}
                                     .dump();
    auto settings = [&](const std::string& mode) {
        return nlohmann::json{{"focusModeEnabled", true},
                              {"backgroundMode", mode},
                              {"coverImageBookmark",
                               {{"$data", encodeBase64(Bytes(bookmark.begin(), bookmark.end()))}}}}
            .dump();
    };
    program.writeSettings(settings("wallpaper"));
    program.environment.push_back("LUMENVEIL_REPORT_LOOP=gaps");
    program.start();
    std::this_thread::sleep_for(3s);
    bool plugged = false;
    const auto begin = Clock::now();
    for (auto _ : state) {
        const std::string id = std::to_string(desk.windows.front()->id());
        for (int step = 0; step < 24; ++step) {
            if (std::getenv("LUMENVEIL_BENCH_SHOTS")) {
                std::fprintf(
                    stderr, "step %d at %.0f ms\n", step,
                    std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
            }
            if (step == 2) {
                setWallpaper(large);
            } else if (step == 8) {
                program.writeSettings(settings("image"));
            } else if (step == 14 && state.range(0) == 1) {
                plugged = desk.desktop.plugDisplay(1, 3840, 2160);
            } else if (step == 18) {
                program.writeSettings(settings("wallpaper"));
            }
            desk.desktop.run(
                {"xdotool", "windowmove", id, std::to_string(40 + (step % 2) * 40), "40"});
            std::this_thread::sleep_for(500ms);
        }
    }
    if (std::getenv("LUMENVEIL_BENCH_SHOTS")) {
        desk.desktop.run({"import", "-window", "root", "/tmp/stall-after.png"});
    }
    const auto report = loopReport(program);
    if (std::getenv("LUMENVEIL_BENCH_SHOTS")) {
        std::ofstream("/tmp/stall-errors.txt") << program.errorOutput();
    }
    state.counters["longest_loop_gap_ms"] = report.longestGapMs;
    state.counters["renders_in_run"] = report.renders;
    state.counters["display_plugged"] = plugged ? 1 : 0;
}
BENCHMARK(BM_MainLoopStallWhilePicturesChange)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
} // namespace lumenveil::testing
