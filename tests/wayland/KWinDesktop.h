#pragma once

#include "SwayDesktop.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace lumenveil::testing {

// A headless KWin (its virtual backend, Mesa's software OpenGL) for the tests, on a session bus
// of its own, with a wallpaper of one colour on the background layer. The installed
// kwin_wayland carries a file capability a container refuses, so a copy of it runs (its name
// must still end in kwin_wayland). The tests' tool reads its screen through KWin's screenshot
// interface, and clicks and types through KWin's fake input, which KWin grants to the tool by
// the desktop file this fixture writes. Each instance has its own directory, bus and socket;
// with LUMENVEIL_KEEP_KWIN set the directory (KWin's log among it) stays for a look.
// In a Debian root (KWin 6), KWin has no screenshots without a GPU: it runs as a window filling
// a headless sway of the same root, and the screen is read from that sway.
class KWinDesktop {
public:
    // `outputs`: that many outputs of that size, side by side from the left.
    KWinDesktop(int width = 1024, int height = 768, const std::string& wallpaper = "339966",
                const DebianRoot& root = {}, int outputs = 1);
    ~KWinDesktop();
    KWinDesktop(const KWinDesktop&) = delete;
    KWinDesktop& operator=(const KWinDesktop&) = delete;

    bool isRunning() const { return !display_.empty(); }
    // Why it is not running, for a skipped test.
    const std::string& whyNotRunning() const { return why_; }
    // What a client needs: its runtime directory, display, session bus and desktop name.
    std::vector<std::string> clientEnvironment() const;
    // A solid-colour window with that app id; its process.
    pid_t openWindow(const std::string& appId, const std::string& rgb);
    // A solid-colour dock, 48 pixels high along the bottom of an output (0 for the first).
    void openDock(const std::string& rgb, int output);
    // How many button presses reached the window with that app id so far.
    int pressesOn(const std::string& appId) const;
    // The frame (title bar included) of the window with that app id, as KWin has it.
    std::optional<std::array<int, 4>> windowRect(const std::string& appId) const;
    // Moves and sizes the window's frame.
    void place(const std::string& appId, int x, int y, int width, int height) const;
    // Keeps the window above the others, as its menu's "Keep Above Others" does.
    void keepAbove(const std::string& appId) const;
    // Runs a KWin script's text once.
    void runScript(const std::string& text) const;
    void click(int x, int y);
    // Moves the pointer.
    void move(int x, int y);
    // Presses the evdev key codes in order and lets go of them in reverse.
    void keys(const std::vector<int>& codes) const;
    // The colour on screen at that point; (-1, -1, -1) when it cannot be read.
    using Rgb = SwayDesktop::Rgb;
    Rgb pixel(int x, int y) const;
    void screenshot(const std::string& file) const;
    // The session bus's address.
    const std::string& bus() const { return busAddress_; }
    const std::string& runtimeDirectory() const { return directory_; }
    const std::string& displayName() const { return display_; }
    // Runs the tests' tool with these arguments as a client of this KWin; what it printed.
    std::string tool(const std::vector<std::string>& arguments) const;

private:
    void nudge() const;

    DebianRoot root_;
    int width_ = 0;
    int height_ = 0;
    int outputs_ = 1;
    // Where the pointer was put last.
    std::pair<int, int> pointer_;
    mutable bool nudged_ = false;
    // The sway KWin runs in, inside a root.
    std::unique_ptr<SwayDesktop> host_;
    std::string directory_;
    std::string display_;
    std::string busAddress_;
    std::string why_;
    pid_t bus_ = -1;
    pid_t kwin_ = -1;
    std::vector<pid_t> clients_;
};

} // namespace lumenveil::testing
