// One tracker poll against a real X server with 50 managed windows: the window list read
// from the event-fed cache and reduced to its signature.
#include "VirtualDesktop.h"
#include "platform/fake/FakeMainLoop.h"
#include "platform/x11/X11WindowList.h"
#include "tracking/OnScreenWindows.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace lumenveil {
namespace {

// Windows are made on one connection and watched on another, as they would be with separate
// programs. Everything up to the timed loop is setup.
void BM_X11Poll(benchmark::State& state) {
    testing::VirtualDesktop desktop;
    if (!desktop.isRunning()) {
        state.SkipWithError("no virtual desktop");
        return;
    }
    xcb_connection_t* client = desktop.connect();
    xcb_connection_t* program = desktop.connect();
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(client)).data;
    const auto count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) {
        const xcb_window_t id = xcb_generate_id(client);
        xcb_create_window(client, XCB_COPY_FROM_PARENT, id, screen->root,
                          static_cast<std::int16_t>(20 * i), static_cast<std::int16_t>(10 * i), 300,
                          200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(client, id);
    }
    // Requests sit in xcb's buffer until flushed; without this the windows might not exist while
    // the loop below waits for them.
    xcb_flush(client);
    FakeMainLoop loop;
    X11Desktop model(program, screen->root);
    X11WindowList list(program, model, xcb::Atoms::intern(program), loop,
                       [] { return DesktopCoordinates{}; });
    // Let the window manager take every window under management.
    for (int i = 0; i < 100 && list.onScreenWindows()->size() < static_cast<std::size_t>(count);
         ++i) {
        // xcb hands over each event as malloc'd memory, so it is freed once the list has seen it.
        while (auto* event = xcb_poll_for_event(program)) {
            list.handleEvent(event);
            std::free(event);
        }
        loop.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Takes in what arrived during the last sleep, since the timed loop handles no events and
    // measures just the reading and its signature.
    while (auto* event = xcb_poll_for_event(program)) {
        list.handleEvent(event);
        std::free(event);
    }
    for (auto _ : state) {
        const auto windows = *list.onScreenWindows();
        benchmark::DoNotOptimize(windowListSignature(windows, 1));
    }
    state.counters["windows"] = static_cast<double>(list.onScreenWindows()->size());
    xcb_disconnect(program);
    xcb_disconnect(client);
}
BENCHMARK(BM_X11Poll)
    ->Arg(50)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Another client rewrites the root's window list with 16,384 made-up ids: what reading it
// once costs the program (the hot keys wait on the same loop).
void BM_X11RefreshAfterAFloodedClientList(benchmark::State& state) {
    testing::VirtualDesktop desktop;
    if (!desktop.isRunning()) {
        state.SkipWithError("no virtual desktop");
        return;
    }
    xcb_connection_t* client = desktop.connect();
    xcb_connection_t* program = desktop.connect();
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(client)).data;
    const auto atoms = xcb::Atoms::intern(program);
    FakeMainLoop loop;
    X11Desktop model(program, screen->root);
    X11WindowList list(program, model, atoms, loop, [] { return DesktopCoordinates{}; });
    // A first reading outside the timing, so that the rounds measure a changed list and not the
    // initial one.
    list.refresh();
    std::vector<std::uint32_t> ids(16384);
    // Counted up before use, so the first round writes 0x0F000001 to 0x0F004000 and the next goes
    // on from there; no id comes twice.
    std::uint32_t next = 0x0F000000;
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& id : ids) {
            id = ++next; // new ids each round, as a flood would bring
        }
        xcb_change_property(client, XCB_PROP_MODE_REPLACE, screen->root,
                            atoms.netClientListStacking, XCB_ATOM_WINDOW, 32,
                            static_cast<std::uint32_t>(ids.size()), ids.data());
        // Two round trips, in this order. The first reply shows that the server has carried out
        // the property change; the second, on the other connection, arrives behind any event that
        // change sent there, so the polling below finds it already queued.
        free(xcb_get_input_focus_reply(client, xcb_get_input_focus(client), nullptr));
        free(xcb_get_input_focus_reply(program, xcb_get_input_focus(program), nullptr));
        while (auto* event = xcb_poll_for_event(program)) {
            list.handleEvent(event);
            std::free(event);
        }
        state.ResumeTiming();
        list.refresh();
    }
    xcb_disconnect(program);
    xcb_disconnect(client);
}
// The count is fixed at three rounds, so the library does not pick one from the measured time.
BENCHMARK(BM_X11RefreshAfterAFloodedClientList)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace lumenveil
