/*
 * Wraps a panel factory so that a benchmark can tell when a panel last got its shape, and starts
 * the program as a child process with chosen settings. A bench puts its factory into the platform
 * with platformWith, turns the loop with settle, then reads the shared time point and sums up its
 * samples with percentile. Panels write through references into the factory that made them, so the
 * factory must outlive them and stay where it is. RunningProgram stands apart from this and ties
 * the child process to an object's lifetime.
 */
#pragma once

// What the Wayland benchmarks share: panels that note when they are shaped, the loop left to
// run for a while, percentiles, and the program itself started with settings of the bench's.
#include "VirtualDesktop.h"
#include "platform/PanelFactory.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <vector>

#ifndef LUMENVEIL_BINARY
#error "LUMENVEIL_BINARY names the program"
#endif

namespace lumenveil::bench {

using Clock = std::chrono::steady_clock;

// Passes everything on and notes when a panel was last given its shape.
class TimedPanel final : public Panel {
public:
    using MaskWatch = std::function<void(const std::optional<Region>&)>;
    TimedPanel(std::unique_ptr<Panel> inner, Clock::time_point& shaped, const MaskWatch& watch)
        : inner_(std::move(inner))
        , shaped_(shaped)
        , watch_(watch) {}
    std::uint32_t windowNumber() const override { return inner_->windowNumber(); }
    void setFrame(const Rect& frame, double scale, bool display) override {
        inner_->setFrame(frame, scale, display);
    }
    void setLevel(std::int64_t level) override { inner_->setLevel(level); }
    void setContent(const PanelContent& content) override { inner_->setContent(content); }
    // The watch runs before the region is moved on, as the moved-from value could no longer be
    // relied on. The time is taken after the inner call returns, so it includes the cost of that
    // call as well as the watch's.
    void setMask(std::optional<Region> visible) override {
        if (watch_) {
            watch_(visible);
        }
        inner_->setMask(std::move(visible));
        shaped_ = Clock::now();
    }
    double alpha() const override { return inner_->alpha(); }
    void setAlpha(double alpha) override { inner_->setAlpha(alpha); }
    void animateAlpha(double target, Seconds duration, std::function<void()> done) override {
        inner_->animateAlpha(target, duration, std::move(done));
    }
    bool isVisible() const override { return inner_->isVisible(); }
    void orderFront() override { inner_->orderFront(); }
    void orderOut() override { inner_->orderOut(); }
    void orderAbove(std::uint32_t id) override { inner_->orderAbove(id); }

private:
    std::unique_ptr<Panel> inner_;
    Clock::time_point& shaped_;
    // Refers to the factory's own function, so a watch set or replaced after the panel was made
    // still takes effect.
    const MaskWatch& watch_;
};

class TimedFactory final : public PanelFactory {
public:
    explicit TimedFactory(PanelFactory& inner)
        : inner_(inner) {}
    std::unique_ptr<Panel> createPanel(PanelKind kind, const Rect& frame, double scale) override {
        return std::make_unique<TimedPanel>(inner_.createPanel(kind, frame, scale), shaped,
                                            maskWatch);
    }
    // Handed on unwrapped: HUD panels neither move the time point nor reach the watch.
    std::unique_ptr<HudPanel> createHudPanel() override { return inner_.createHudPanel(); }
    // The platform with these panels in place of its own.
    Platform platformWith(const Platform& p) {
        // Filled by position, so the entries must keep the order Platform expects; only the panel
        // factory's place differs from the platform passed in.
        return Platform{p.mainLoop,
                        p.application,
                        p.systemVersion,
                        p.updater,
                        p.windowServer,
                        p.workspace,
                        p.screens,
                        p.pointer,
                        p.eventMonitors,
                        p.displayLinks,
                        *this,
                        p.appearance,
                        p.wallpaper,
                        p.imageCodec,
                        p.fileBookmarks,
                        p.hotkeyService,
                        p.keyboardLayout,
                        p.functionKeyMonitor,
                        p.accessibilityTrust,
                        p.backgroundWork};
    }
    // One value for all panels of this factory, overwritten by whichever is shaped last. It stays
    // at the clock's epoch until the first setMask.
    Clock::time_point shaped;
    // Sees every shape a panel is given, before the panel does.
    TimedPanel::MaskWatch maskWatch;

private:
    PanelFactory& inner_;
};

// Runs Qt's loop for that long.
inline void settle(std::chrono::milliseconds time) {
    const auto until = Clock::now() + time;
    // Each pass handles events for up to about 5 ms and returns at once when none wait, so the
    // loop spins rather than sleeps. A slow handler can carry it past the deadline.
    while (Clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Takes the value at rank p * size, rounded down, without interpolating; p runs from 0 to 1. With
// 200 values, 0.95 gives index 190, and 1.0 gives 200, which is held to 199. No values give -1.
// The copy is sorted, so the caller's order stays.
inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

// The program itself in a home of its own with the settings given, and the environment
// entries given; stopped when it goes.
class RunningProgram {
public:
    RunningProgram(std::vector<std::string> environment, const std::string& settings) {
        char scratch[] = "/tmp/lumenveil-bench-XXXXXX";
        home_ = ::mkdtemp(scratch) ? scratch : "/tmp";
        std::filesystem::create_directories(home_ + "/config/lumenveil");
        // The temporary stream is closed at the end of this statement, so the settings are on disk
        // before the program is spawned.
        std::ofstream(home_ + "/config/lumenveil/settings.json") << settings;
        environment.insert(environment.end(),
                           {"HOME=" + home_, "XDG_CONFIG_HOME=" + home_ + "/config"});
        pid_ = testing::spawnProgram({LUMENVEIL_BINARY},
                                     testing::SpawnOptions{environment, -1, home_ + "/stderr"});
    }
    // Leaves -1 behind, so the process is stopped by the new owner and the destructor of the old
    // one does nothing.
    RunningProgram(RunningProgram&& other) noexcept
        : home_(std::move(other.home_))
        , pid_(std::exchange(other.pid_, -1)) {}
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    // Waits without a time limit after SIGTERM, so the child must end on that signal or the bench
    // stands still here.
    ~RunningProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            std::error_code ignored;
            std::filesystem::remove_all(home_, ignored);
        }
    }
    pid_t pid() const { return pid_; }

private:
    std::string home_;
    pid_t pid_ = -1;
};

} // namespace lumenveil::bench
