// The program in a headless sway session (the pixman renderer, 1280 x 800).
//
// BM_SwayFocusToCommit runs the sway platform and the overlay engine in this process: from a
// focus command sent to sway to the new hole handed to the Focus panel, which draws and commits
// its buffer within that call unless the compositor is still busy with the last frame. Sway
// sends the window event while it carries out the command, so the figure holds the event's
// way through the program and sway's own work on the command.
//
// BM_SwayDragLag, in the same way, counts the frames the hole lags behind a dragged floating
// window.
//
// BM_SwayIdle and BM_SwayMemory run the program itself: its CPU over ten quiet seconds with
// Focus mode on (the IPC looks included) and with every effect off, and its resident memory
// with every effect on.
#include "ProcessFigures.h"
#include "SwayDesktop.h"
#include "TimedPanels.h"
#include "VirtualDesktop.h"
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

    testing::SwayDesktop sway;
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

// Two tiled windows; the focus goes from one to the other forty times.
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
        for (int i = 0; i < 40; ++i) {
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
                times.push_back(
                    std::chrono::duration<double, std::milli>(panels.shaped - start).count());
                toldTimes.push_back(
                    std::chrono::duration<double, std::milli>(told - start).count());
                eventTimes.push_back(
                    std::chrono::duration<double, std::milli>(events.last() - start).count());
                programTimes.push_back(
                    std::chrono::duration<double, std::milli>(panels.shaped - events.last())
                        .count());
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
}
BENCHMARK(BM_SwayFocusToCommit)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A floating window dragged by 6 points a frame for two seconds (sway says nothing of such a
// move, so the program looks): how many frames after each move the Focus panel's hole reaches
// the window's new place. The first move is counted apart, as the look that notices the
// window moving runs ten times a second until it does.
void BM_SwayDragLag(benchmark::State& state) {
    InProcessSway in;
    if (!in.isRunning()) {
        state.SkipWithError("no headless sway, or the sway platform does not start");
        return;
    }
    in.run("[app_id=org.example.blue] floating enable, resize set 400 300, move position 100 "
           "200, focus");
    InProcessSway::settle(1s);
    // The hole's left edge on the row through the window's middle: the first pixel from the
    // left the Focus panel leaves out there.
    std::vector<std::pair<Clock::time_point, int>> holes;
    in.panels->maskWatch = [&](const std::optional<Region>& visible) {
        if (!visible) {
            return;
        }
        for (int x = 0; x < 1280; ++x) {
            if (!visible->contains(x, 350)) {
                holes.emplace_back(Clock::now(), x);
                return;
            }
        }
    };
    in.run("[app_id=org.example.blue] move position 101 200");
    InProcessSway::settle(500ms);
    if (holes.empty()) {
        state.SkipWithError("the hole was never seen");
        return;
    }
    const int offset = holes.back().second - 101;
    const auto frame = std::chrono::microseconds(16667);
    std::vector<std::pair<Clock::time_point, int>> moves;
    for (auto _ : state) {
        holes.clear();
        for (int i = 1; i <= 120; ++i) {
            const int x = 101 + 6 * i;
            moves.emplace_back(Clock::now(), x);
            in.run("[app_id=org.example.blue] move position " + std::to_string(x) + " 200");
            const auto next = moves.back().first + frame;
            while (Clock::now() < next) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            }
        }
        InProcessSway::settle(300ms);
    }
    std::vector<double> lags;
    double first = -1;
    for (const auto& [sent, x] : moves) {
        const auto reached = std::find_if(holes.begin(), holes.end(), [&](const auto& hole) {
            return hole.first >= sent && hole.second >= x + offset;
        });
        if (reached == holes.end()) {
            continue;
        }
        const double frames = std::chrono::duration<double>(reached->first - sent) / frame;
        if (first < 0) {
            first = frames;
        } else {
            lags.push_back(frames);
        }
    }
    state.counters["first_move_frames"] = first;
    state.counters["median_frames"] = percentile(lags, 0.5);
    state.counters["p90_frames"] = percentile(lags, 0.9);
    state.counters["max_frames"] = percentile(lags, 1.0);
    state.counters["moves_seen"] = static_cast<double>(lags.size() + (first < 0 ? 0 : 1));
}
BENCHMARK(BM_SwayDragLag)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
    testing::SwayDesktop sway;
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

// Resident memory with Focus mode, Dim background, Blur background and Cover desktop on, at
// 1280 x 800 and at 2560 x 1600.
void BM_SwayMemory(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    testing::SwayDesktop sway(width, width * 10 / 16);
    if (!sway.isRunning()) {
        state.SkipWithError("no headless sway");
        return;
    }
    sway.openWindow("org.example.white", "ffffff");
    sway.openWindow("org.example.blue", "0000ff");
    auto program = swayProgram(sway, R"({"focusModeEnabled": true, "dimmingEnabled": true,
                                         "blurBackgroundEnabled": true, "desktopCoverEnabled": true})");
    long resident = -1;
    for (auto _ : state) {
        std::this_thread::sleep_for(4s);
        resident = residentKilobytes(program.pid());
    }
    state.counters["rss_mb"] = static_cast<double>(resident) / 1024.0;
}
BENCHMARK(BM_SwayMemory)
    ->Arg(1280)
    ->Arg(2560)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
} // namespace lumenveil
