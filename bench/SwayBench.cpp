// The program in a headless sway session (the pixman renderer, 1280 x 800), this machine's or
// a Debian root's (LUMENVEIL_BENCH_ROOT=trixie or sid).
//
// BM_SwayFocusToCommit runs the sway platform and the overlay engine in this process: from a
// focus command sent to sway to the new hole handed to the Focus panel, which draws and commits
// within that call unless the compositor is still busy with the last frame. Sway sends the
// window event while it carries out the command, so the figure holds the event's way through
// the program and sway's own work on the command; the program's share starts when the event
// reaches a subscriber of the bench's own.
//
// BM_SwayDragLag, in the same way, counts the frames the hole lags behind a floating window
// dragged by its title bar with a pointer device, the first step included; BM_SwayMoveCommandLag
// behind one moved by commands, which no input makes.
//
// BM_SwayIdle and BM_SwayMemory run the program itself: its CPU over ten quiet seconds with
// Focus mode on (the IPC looks included) and with every effect off, and its resident memory
// with every effect on, beside X11's with the same settings at the same size.
#include "BenchRoot.h"
#include "ProcessFigures.h"
#include "SwayDesktop.h"
#include "TimedPanels.h"
#include "VirtualDesktop.h"
#include "X11Yardstick.h"
#include "app/ServiceSets.h"
#include "overlay/OverlayEngine.h"
#include "platform/WindowServer.h"
#include "platform/wayland/sway/SwayConnection.h"
#include "platform/wayland/sway/SwayIpc.h"
#include "platform/wayland/sway/SwayPlatform.h"
#include "prefs/SettingsStore.h"

#include <QGuiApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef LUMENVEIL_BINARY
#error "LUMENVEIL_BINARY names the program"
#endif

namespace lumenveil {
namespace {

using bench::cpuSeconds;
using bench::benchRoot;
using bench::percentile;
using bench::residentKilobytes;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Notes when each window event arrives, on a connection and a thread of its own.
class EventClock {
public:
    explicit EventClock(const std::string& socketPath) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            return;
        }
        const std::string subscribe = sway::encode(sway::Request::subscribe, R"(["window"])");
        if (::write(fd_, subscribe.data(), subscribe.size()) < 0) {
            return;
        }
        thread_ = std::thread([this] {
            sway::MessageReader reader;
            char buffer[65536];
            ssize_t n = 0;
            while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
                const auto at = Clock::now();
                reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
                while (const auto message = reader.next()) {
                    if (message->isEvent()) {
                        std::lock_guard lock(mutex_);
                        last_ = at;
                    }
                }
            }
        });
    }
    ~EventClock() {
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(fd_);
    }
    Clock::time_point last() {
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    int fd_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    Clock::time_point last_;
};

// Every effect: Focus mode, Dim background, Blur background, Cover desktop and the border.
constexpr const char* kEveryEffect = R"({"focusModeEnabled": true, "dimmingEnabled": true,
    "blurBackgroundEnabled": true, "desktopCoverEnabled": true,
    "activeWindowBorderEnabled": true})";

void useSway(const testing::SwayDesktop& sway) {
    ::setenv("XDG_RUNTIME_DIR", sway.runtimeDirectory().c_str(), 1);
    ::setenv("WAYLAND_DISPLAY", sway.displayName().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "wayland", 1);
}

// The sway platform and the overlay engine in this process, in Focus mode over two tiled
// windows, with panels that note when they are shaped.
struct InProcessSway {
    InProcessSway() {
        if (!sway.isRunning()) {
            return;
        }
        sway.openWindow("org.example.white", "ffffff");
        sway.openWindow("org.example.blue", "0000ff");
        std::this_thread::sleep_for(1s);
        useSway(sway);
        application = std::make_unique<QGuiApplication>(argc, argv);
        platform = std::make_unique<SwayPlatform>(SwayPlatform::Options{sway.socket(), ""});
        if (!platform->isAvailable()) {
            return;
        }
        const Platform p = platform->platform();
        panels = std::make_unique<bench::TimedFactory>(p.panelFactory);
        const Platform timed = panels->platformWith(p);
        store = std::make_unique<SettingsStore>(p.mainLoop);
        store->setBool("focusModeEnabled", true);
        engine = OverlayEngine::create(overlayServices(timed, *store, ::getpid()), true);
        engine->start();
        settle(1500ms);
        commands = sway::Connection::open(sway.socket());
    }
    ~InProcessSway() {
        if (engine) {
            engine->stop();
        }
    }
    bool isRunning() const { return commands != nullptr; }
    static void settle(std::chrono::milliseconds time) { bench::settle(time); }
    void run(const std::string& command) { commands->request(sway::Request::runCommand, command); }

    testing::SwayDesktop sway{1280, 800, "", benchRoot()};
    int argc = 1;
    char name[6] = "bench";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QGuiApplication> application;
    std::unique_ptr<SwayPlatform> platform;
    std::unique_ptr<bench::TimedFactory> panels;
    std::unique_ptr<SettingsStore> store;
    std::shared_ptr<OverlayEngine> engine;
    std::unique_ptr<sway::Connection> commands;
};

// Two tiled windows; the focus goes from one to the other a hundred times.
void BM_SwayFocusToCommit(benchmark::State& state) {
    InProcessSway in;
    if (!in.isRunning()) {
        state.SkipWithError("no headless sway, or the sway platform does not start");
        return;
    }
    const Platform p = in.platform->platform();
    auto& panels = *in.panels;
    const auto settle = InProcessSway::settle;
    // When the window list told its watchers (the event read, the tree read after it).
    Clock::time_point told;
    auto watch = p.windowServer.watchChanges([&](const WindowListChange&) { told = Clock::now(); });
    // When sway's window event reached a subscriber of the bench's own, read on a thread of
    // its own: the program's share is the rest.
    EventClock events(in.sway.socket());
    auto& commands = in.commands;
    // The first command below must move the focus.
    in.run("[app_id=org.example.blue] focus");
    settle(300ms);
    std::vector<double> times;
    std::vector<double> toldTimes;
    std::vector<double> eventTimes;
    std::vector<double> programTimes;
    int missed = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            const auto shapedBefore = panels.shaped;
            const auto start = Clock::now();
            commands->request(sway::Request::runCommand, i % 2 == 0
                                                             ? "[app_id=org.example.white] focus"
                                                             : "[app_id=org.example.blue] focus");
            while (panels.shaped == shapedBefore && Clock::now() - start < 1s) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            }
            if (panels.shaped == shapedBefore) {
                ++missed;
                std::fprintf(
                    stderr, "missed %d: told %.1f ms, event %.1f ms after the command\n", i,
                    std::chrono::duration<double, std::milli>(told - start).count(),
                    std::chrono::duration<double, std::milli>(events.last() - start).count());
            } else {
                // The bench's own subscriber may read the event after the program did: its
                // time is waited for, and the program's share is never below nothing.
                for (const auto asked = Clock::now();
                     events.last() < start && Clock::now() - asked < 200ms;) {
                    std::this_thread::sleep_for(1ms);
                }
                const auto event = std::min(events.last(), panels.shaped);
                times.push_back(
                    std::chrono::duration<double, std::milli>(panels.shaped - start).count());
                toldTimes.push_back(
                    std::chrono::duration<double, std::milli>(told - start).count());
                eventTimes.push_back(
                    std::chrono::duration<double, std::milli>(event - start).count());
                programTimes.push_back(
                    std::chrono::duration<double, std::milli>(panels.shaped - event).count());
            }
            settle(100ms);
        }
    }
    state.counters["median_ms"] = percentile(times, 0.5);
    state.counters["p90_ms"] = percentile(times, 0.9);
    state.counters["max_ms"] = percentile(times, 1.0);
    state.counters["missed"] = missed;
    state.counters["told_median_ms"] = percentile(toldTimes, 0.5);
    state.counters["sway_event_median_ms"] = percentile(eventTimes, 0.5);
    state.counters["program_median_ms"] = percentile(programTimes, 0.5);
    state.counters["program_p90_ms"] = percentile(programTimes, 0.9);
    state.counters["program_p99_ms"] = percentile(programTimes, 0.99);
    state.counters["program_max_ms"] = percentile(programTimes, 1.0);
}
BENCHMARK(BM_SwayFocusToCommit)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The hole's left edge on a row through a window: the first pixel from the left the Focus
// panel leaves out there, as each shape is given, and when.
using HoleEdges = std::vector<std::pair<Clock::time_point, int>>;
bench::TimedPanel::MaskWatch holeEdgeOn(int row, HoleEdges& holes) {
    return [row, &holes](const std::optional<Region>& visible) {
        if (!visible) {
            return;
        }
        for (int x = 0; x < 1280; ++x) {
            if (!visible->contains(x, row)) {
                holes.emplace_back(Clock::now(), x);
                return;
            }
        }
    };
}

// Frames from each move (when it was made, and the window's left edge after it) to the first
// shape with the hole's edge that far (moved by the hole's offset from the window's edge).
std::vector<double> framesBehind(const std::vector<std::pair<Clock::time_point, int>>& moves,
                                 const HoleEdges& holes, int offset) {
    std::vector<double> lags;
    for (const auto& [sent, x] : moves) {
        const auto reached = std::find_if(holes.begin(), holes.end(), [&](const auto& hole) {
            return hole.first >= sent && hole.second >= x + offset;
        });
        if (reached != holes.end()) {
            lags.push_back(std::chrono::duration<double>(reached->first - sent) / 16667us);
        }
    }
    return lags;
}

void countLags(benchmark::State& state, const std::vector<double>& lags, std::size_t moves) {
    std::vector<double> rest(lags.begin() + std::min<std::size_t>(lags.size(), 1), lags.end());
    state.counters["first_move_frames"] = lags.empty() ? -1 : lags.front();
    state.counters["median_frames"] = percentile(rest, 0.5);
    state.counters["p90_frames"] = percentile(rest, 0.9);
    state.counters["max_frames"] = percentile(lags, 1.0);
    state.counters["moves_seen"] = static_cast<double>(lags.size());
    state.counters["moves"] = static_cast<double>(moves);
}

// The blue window floating at (101, 200), 400 x 300 and focused, the edges of its hole watched:
// how far the hole's edge lies right of the window's, or nothing when no hole was seen.
std::optional<int> floatingWindowWatched(InProcessSway& in, HoleEdges& holes) {
    in.run("[app_id=org.example.blue] floating enable, resize set 400 300, move position 100 "
           "200, focus");
    InProcessSway::settle(1s);
    in.panels->maskWatch = holeEdgeOn(350, holes);
    in.run("[app_id=org.example.blue] move position 101 200");
    InProcessSway::settle(500ms);
    return holes.empty() ? std::nullopt : std::optional<int>(holes.back().second - 101);
}

// A floating window dragged by its title bar 6 points a frame for two seconds, with a pointer
// device (sway moves a floating window for a device's motion): how many frames after each step
// of the pointer the Focus panel's hole reaches the window's new place. Sway says nothing of
// the move; the idle notifications tell the program of each input.
void BM_SwayDragLag(benchmark::State& state) {
    InProcessSway in;
    if (!in.isRunning()) {
        state.SkipWithError("no headless sway, or the sway platform does not start");
        return;
    }
    HoleEdges holes;
    const auto offset = floatingWindowWatched(in, holes);
    const auto moved = in.sway.windowRect("org.example.blue");
    if (!offset || !moved) {
        state.SkipWithError("the hole was never seen");
        return;
    }
    std::vector<std::pair<Clock::time_point, int>> moves;
    for (auto _ : state) {
        holes.clear();
        // Half-way along the title bar, which lies above the window's rectangle (sway's "rect").
        const int x = (*moved)[0] + 200;
        const int y = (*moved)[1] - 8;
        std::vector<Clock::time_point> sent;
        std::thread drag([&] { sent = in.sway.drag(x, y, 6, 0, 120, 16667us); });
        const auto until = Clock::now() + 2500ms;
        while (Clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        drag.join();
        InProcessSway::settle(300ms);
        for (std::size_t i = 0; i < sent.size(); ++i) {
            moves.emplace_back(sent[i], 101 + 6 * static_cast<int>(i + 1));
        }
    }
    countLags(state, framesBehind(moves, holes, *offset), moves.size());
}
BENCHMARK(BM_SwayDragLag)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The same window moved by commands, 6 points a frame (a script's, which no input makes): sway
// says nothing of such a move, so the ten-a-second look finds the first one.
void BM_SwayMoveCommandLag(benchmark::State& state) {
    InProcessSway in;
    if (!in.isRunning()) {
        state.SkipWithError("no headless sway, or the sway platform does not start");
        return;
    }
    HoleEdges holes;
    const auto offset = floatingWindowWatched(in, holes);
    if (!offset) {
        state.SkipWithError("the hole was never seen");
        return;
    }
    std::vector<std::pair<Clock::time_point, int>> moves;
    for (auto _ : state) {
        holes.clear();
        for (int i = 1; i <= 120; ++i) {
            const int x = 101 + 6 * i;
            moves.emplace_back(Clock::now(), x);
            in.run("[app_id=org.example.blue] move position " + std::to_string(x) + " 200");
            const auto next = moves.back().first + 16667us;
            while (Clock::now() < next) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            }
        }
        InProcessSway::settle(300ms);
    }
    countLags(state, framesBehind(moves, holes, *offset), moves.size());
}
BENCHMARK(BM_SwayMoveCommandLag)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The program itself in sway, with the settings given; stopped when it goes.
bench::RunningProgram swayProgram(const testing::SwayDesktop& sway, const std::string& settings) {
    std::vector<std::string> environment{"XDG_SESSION_TYPE=wayland"};
    for (const auto& entry : sway.clientEnvironment()) {
        environment.push_back(entry);
    }
    return bench::RunningProgram(environment, settings);
}

// CPU over ten quiet seconds: with Focus mode on (argument 1) and with every effect off (0).
void BM_SwayIdle(benchmark::State& state) {
    testing::SwayDesktop sway(1280, 800, "", benchRoot());
    if (!sway.isRunning()) {
        state.SkipWithError("no headless sway");
        return;
    }
    sway.openWindow("org.example.white", "ffffff");
    sway.openWindow("org.example.blue", "0000ff");
    auto program = swayProgram(sway, state.range(0) ? R"({"focusModeEnabled": true})"
                                                    : R"({"focusModeEnabled": false})");
    std::this_thread::sleep_for(3s);
    double percent = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(program.pid());
        std::this_thread::sleep_for(10s);
        percent = (cpuSeconds(program.pid()) - before) / 10.0 * 100.0;
    }
    state.counters["cpu_percent"] = percent;
}
BENCHMARK(BM_SwayIdle)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Resident memory with every effect on, at 1280 x 800 and at 2560 x 1600, beside X11's with
// the same settings at the same size.
void BM_SwayMemory(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    testing::SwayDesktop sway(width, width * 10 / 16, "", benchRoot());
    if (!sway.isRunning()) {
        state.SkipWithError("no headless sway");
        return;
    }
    sway.openWindow("org.example.white", "ffffff");
    sway.openWindow("org.example.blue", "0000ff");
    auto program = swayProgram(sway, kEveryEffect);
    long resident = -1;
    for (auto _ : state) {
        std::this_thread::sleep_for(4s);
        resident = residentKilobytes(program.pid());
    }
    state.counters["rss_mb"] = static_cast<double>(resident) / 1024.0;
    state.counters["x11_rss_mb"] =
        static_cast<double>(bench::x11ResidentKilobytes(width, width * 10 / 16, kEveryEffect, 4s)) /
        1024.0;
}
BENCHMARK(BM_SwayMemory)
    ->Arg(1280)
    ->Arg(2560)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
} // namespace lumenveil
