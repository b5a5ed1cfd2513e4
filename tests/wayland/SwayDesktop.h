#pragma once

#include "DebianRoot.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lumenveil::testing {

// A headless sway (the pixman renderer, one output) for the tests. sway refuses to run as
// root, so it runs as nobody in a runtime directory of its own (mode 0700); the tests' clients
// reach its sockets all the same. Each instance has its own directory, so tests run in parallel.
// A virtual pointer gives its seat a pointer, so that "seat - cursor" clicks reach clients.
class SwayDesktop {
public:
    // `configuration`: lines added to sway's configuration; `root`: where sway runs.
    explicit SwayDesktop(int width = 1280, int height = 800, const std::string& configuration = "",
                         const DebianRoot& root = {});
    ~SwayDesktop();
    SwayDesktop(const SwayDesktop&) = delete;
    SwayDesktop& operator=(const SwayDesktop&) = delete;

    bool isRunning() const { return !socket_.empty(); }
    // Why it is not running, for a skipped test.
    std::string whyNotRunning() const;
    // SWAYSOCK.
    const std::string& socket() const { return socket_; }
    // What a client needs: XDG_RUNTIME_DIR and WAYLAND_DISPLAY entries.
    std::vector<std::string> clientEnvironment() const;
    // Runs a sway command over IPC (as swaymsg does) and returns its answer.
    std::string command(const std::string& text) const;
    // The rectangle (in the layout) of the window with that app id, as sway places it; nothing
    // while there is none.
    std::optional<std::array<int, 4>> windowRect(const std::string& appId) const;
    // A solid-colour window with that app id; its process.
    pid_t openWindow(const std::string& appId, const std::string& rgb);
    // Drags with a pointer device of its own, as a person does (sway moves a floating window
    // for a device's motion, not for "seat - cursor" commands): presses the left button at
    // (x, y) in the layout, moves by (dx, dy) `steps` times, a step each `interval`, and
    // releases. When each step was sent, first to last; empty when it could not drag.
    std::vector<std::chrono::steady_clock::time_point>
    drag(int x, int y, int dx, int dy, int steps, std::chrono::microseconds interval) const;
    // How many button presses reached the window with that app id so far.
    int pressesOn(const std::string& appId) const;
    // Ends sway (its socket closes), as a crash or an exit would.
    void stop();
    const std::string& runtimeDirectory() const { return directory_; }
    const std::string& displayName() const { return display_; }
    // The path of its Wayland socket, for a connection of the test's own.
    std::string displayPath() const { return directory_ + "/" + display_; }
    // The colour on screen at that layout point, as grim reads it back; (-1, -1, -1) when it
    // cannot.
    struct Rgb {
        int red = -1, green = -1, blue = -1;
    };
    Rgb pixel(int x, int y) const;
    // The whole screen as grim reads it back, in device pixels, row by row; empty when it
    // cannot.
    struct Screen {
        int width = 0;
        int height = 0;
        std::vector<Rgb> pixels;
        Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    };
    Screen screen() const;
    // The whole screen as a PNG file, to look at.
    void screenshot(const std::string& file) const;

private:
    void waitForPointer() const;

    DebianRoot root_;
    std::string directory_;
    std::string socket_;
    std::string display_;
    pid_t sway_ = -1;
    std::vector<pid_t> clients_;
};

bool near(const SwayDesktop::Rgb& a, const SwayDesktop::Rgb& b, int tolerance);
std::string describe(const SwayDesktop::Rgb& c);

} // namespace lumenveil::testing
