#pragma once

#include "Eventually.h"
#include "VirtualDesktop.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace lumenveil::testing {

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
};

// What the screen shows, read back from the X server (with a compositor, its output).
class Screenshot {
public:
    Screenshot(xcb_connection_t* c, int x, int y, int width, int height);
    bool isValid() const { return !pixels_.empty(); }
    // (-1, -1, -1) outside what was read (off the screen, for one).
    Rgb at(int x, int y) const;
    // The variance of the grey level over the rectangle.
    double variance(int x, int y, int width, int height) const;

private:
    int x_ = 0;
    int y_ = 0;
    int width_ = 0;
    std::vector<std::uint32_t> pixels_;
};

// A window of one colour that a test places on the desktop, as an application would: a
// normal window, the desktop (the file manager's desktop-type window), an unmanaged popup
// such as a menu, a window kept above the others, or one shown full screen.
class SolidWindow {
public:
    enum class Kind { normal, desktop, popup, above, fullScreen };
    SolidWindow(xcb_connection_t* c, int x, int y, int width, int height, Rgb color,
                const std::string& title, Kind kind = Kind::normal);
    ~SolidWindow();
    xcb_window_t id() const { return id_; }
    // The whole frame in root coordinates (client plus the window manager's decoration).
    struct Frame {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Frame frame() const;
    // Fills the window with a checkerboard of the given cell size instead of its colour.
    void checkerboard(int cell);
    // True when a button press reached the window since the last call.
    bool takeButtonPress();

private:
    xcb_connection_t* c_;
    xcb_window_t id_;
    bool pressed_ = false;
};

// The lumenveil binary running on a desktop, with a settings directory of its own.
class LumenveilProcess {
public:
    explicit LumenveilProcess(const VirtualDesktop& desktop);
    ~LumenveilProcess();
    // Writes the settings file (a JSON object) as another program would.
    void writeSettings(const std::string& json);
    std::string settingsText() const;
    void start(const std::vector<std::string>& arguments = {});
    // Runs the program to its end with these arguments (in its own home) and returns what it
    // printed.
    std::string run(const std::vector<std::string>& arguments) const;
    // Sends SIGTERM and returns the exit status (128 + the signal when one ended it, -1 when
    // it did not end).
    int terminate();
    // Waits for the program to end by itself; the exit status as terminate() gives it.
    int waitForExit(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    bool isRunning();
    pid_t pid() const { return pid_; }
    // "NAME=value" entries added to the program's environment at the next start.
    std::vector<std::string> environment;
    // Where standard error goes at the next start instead of the file errorOutput() reads.
    int errorFd = -1;
    // The program's HOME (its XDG_CONFIG_HOME is config/ inside it).
    const std::string& home() const { return directory_; }
    std::string errorOutput() const;

private:
    const VirtualDesktop& desktop_;
    std::string directory_;
    pid_t pid_ = -1;
};

// Checks again and again for the whole time: false at the first look where it fails, so a flash
// that a single look after a sleep would miss is caught.
bool throughout(const std::function<bool()>& check, std::chrono::milliseconds duration);

bool near(const Rgb& a, const Rgb& b, int tolerance);
std::string describe(const Rgb& c);

} // namespace lumenveil::testing
