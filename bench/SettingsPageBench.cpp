// The General settings page with long excluded-apps lists, on Qt's offscreen platform: opening
// it, a change of another setting (every shortcut press is one), and adding an app; resident
// memory is reported beside the times.
#include "app/SharedInstances.h"
#include "platform/LoginItem.h"
#include "platform/fake/FakePlatform.h"
#include "prefs/AppDefaults.h"
#include "prefs/SettingsKeys.h"
#include "prefs/SettingsStore.h"
#include "settings/GeneralSettingsView.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <fstream>
#include <unistd.h>

namespace lumenveil {
namespace {

// Reports the login item as off and turns down every change, so opening the page touches nothing
// on the system.
struct NoLoginItem final : LoginItem {
    bool isEnabled() override { return false; }
    bool setEnabled(bool) override { return false; }
    std::string location() const override { return "-"; }
};

// The second field of statm is the resident size in pages. Times the page size and divided by 1e6
// it gives decimal megabytes: 25,000 pages of 4096 bytes are 102.4. If the file cannot be read the
// result is 0.
double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// Everything the settings page works with, built on the fakes. The constructor stores the list and
// settles before any view exists, so open() measures the page and not the storing. A view from
// open() must be destroyed before this object, whose members it was given.
struct Page {
    explicit Page(const std::string& excluded) {
        registerAppDefaults(store, fake.systemVersion);
        store.setString(keys::excludedBundleIDs, excluded);
        settle();
    }
    std::unique_ptr<GeneralSettingsView> open() {
        auto page =
            std::make_unique<GeneralSettingsView>(SettingsServices{store,
                                                                   fake.systemVersion,
                                                                   shared.engine(),
                                                                   login,
                                                                   fake.windowServer,
                                                                   fake.fileBookmarks,
                                                                   fake.wallpaper,
                                                                   fake.screens,
                                                                   4242,
                                                                   {},
                                                                   fake.appearance,
                                                                   shared.hotkeyController(),
                                                                   shared.keyboardShortcuts(),
                                                                   fake.keyboardLayout,
                                                                   {}});
        // The size is set before show, so the first layout is already made for 600 x 800.
        page->resize(600, 800);
        page->show();
        settle();
        return page;
    }
    // Work on the fake loop can post Qt events, and those can queue work on the fake loop again,
    // so the two take turns. Three rounds are a fixed bound: a longer chain would still be pending
    // afterwards.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            fake.mainLoop.runUntilIdle();
            QCoreApplication::processEvents();
        }
    }
    // The order matters: the store uses the fake's main loop and the shared instances use both, so
    // each must be declared after what it needs. Destruction then runs the other way round.
    FakePlatform fake;
    SettingsStore store{fake.mainLoop};
    SharedInstances shared{fake.platform(), store};
    NoLoginItem login;
};

// Distinct identifiers joined by commas, with none at the end: a count of 2 gives
// "org.example.app0,org.example.app1", and 0 gives an empty list.
std::string manyApps(std::int64_t count) {
    std::string text;
    for (std::int64_t i = 0; i < count; ++i) {
        text += (i ? "," : "") + std::string("org.example.app") + std::to_string(i);
    }
    return text;
}

// Opens the page over and over with this list stored; the memory it took stays beside the time.
void measureOpening(benchmark::State& state, const std::string& excluded) {
    Page world(excluded);
    // Taken once the list is stored, so the growth leaves out the store's own copy.
    const double before = residentMegabytes();
    double grown = 0;
    for (auto _ : state) {
        auto page = world.open();
        // Read while the page is still open. Each pass overwrites the last, so the counter reports
        // the final opening, along with any memory the process kept from earlier ones.
        grown = residentMegabytes() - before;
        // Closing the page and the work it leaves behind stay out of the time, yet must finish
        // before the next opening.
        state.PauseTiming();
        page.reset();
        world.settle();
        state.ResumeTiming();
    }
    state.counters["rss_growth_MB"] = grown;
}

void BM_GeneralPageOpen(benchmark::State& state) {
    measureOpening(state, manyApps(state.range(0)));
}
BENCHMARK(BM_GeneralPageOpen)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Another setting changes while the page is open: the list must not be touched.
void BM_GeneralPageOtherChange(benchmark::State& state) {
    Page world(manyApps(state.range(0)));
    auto page = world.open();
    std::int64_t count = 1;
    for (auto _ : state) {
        // Runs 2, 3, 4, 5, 1 and round again, so no write repeats the value before it and every
        // pass is a real change.
        count = count % 5 + 1;
        world.store.setInteger(keys::isolateCount, count);
        world.settle();
    }
}
BENCHMARK(BM_GeneralPageOtherChange)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// Adding and removing one app: one row each.
void BM_GeneralPageAddAndRemove(benchmark::State& state) {
    Page world(manyApps(state.range(0)));
    auto page = world.open();
    for (auto _ : state) {
        // The identifier is not among those manyApps makes, and removing it restores the list, so
        // its length stays the same from pass to pass. Settling after each step lets the page
        // handle the two changes separately.
        page->addExcluded("org.example.new");
        world.settle();
        page->removeExcluded("org.example.new");
        world.settle();
    }
}
BENCHMARK(BM_GeneralPageAddAndRemove)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// One identifier of 900,000 characters.
void BM_GeneralPageOpenWithAHugeID(benchmark::State& state) {
    // Without a comma in it, the whole text is a single entry.
    measureOpening(state, std::string(900000, 'x'));
}
BENCHMARK(BM_GeneralPageOpenWithAHugeID)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lumenveil

// A main of its own, because widgets need a QApplication that outlives them. The platform is set
// first, as Qt reads it while the application is constructed. Qt also takes its own options out of
// argc and argv before the benchmark library reads the rest.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
