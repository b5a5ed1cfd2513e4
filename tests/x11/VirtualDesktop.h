#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>
#include <xcb/xcb.h>

namespace lumenveil::testing {

struct SpawnOptions {
    // "NAME=value" entries that replace (or add to) the test's own environment.
    std::vector<std::string> environment;
    // Standard output goes here when set, else to /dev/null.
    int outputFd = -1;
    // Standard error goes to this file when set, else to /dev/null.
    std::string errorFile;
    // Or to this descriptor, when set.
    int errorFd = -1;
    // In a process group of its own, which stopping it ends as a whole.
    bool processGroup = false;
    // Standard input comes from here when set, else from the test's own.
    int inputFd = -1;
};

// Starts a program with an argument list (never a shell); -1 when it could not start.
pid_t spawnProgram(const std::vector<std::string>& arguments, const SpawnOptions& options);

// Runs a program with an argument list (never a shell) and returns what it printed.
std::string runAndCapture(const std::vector<std::string>& arguments, const std::string& display);

// Lets the server and the window manager work as a program's loop would: hands every event
// the connection has queued to the handler (when there is one), runs the loop's turn (when
// there is one), and checks the condition; again every 50 ms, `rounds` times at most. False
// when the condition never held.
bool pumpUntil(xcb_connection_t* c, const std::function<void(const xcb_generic_event_t*)>& handle,
               const std::function<void()>& turn, const std::function<bool()>& condition,
               int rounds = 40);

// The window managers the desktop tests run under.
// The window managers the tests run, each with its usual compositor: picom beside openbox and
// i3, xcompmgr beside fluxbox, and the others' own (mutter and muffin with Mesa's software
// OpenGL, metacity's and marco's with XRender).
// mate and xfce are whole desktops: marco or xfwm4 with the file manager's desktop window
// (caja, xfdesktop) and the panel (mate-panel, xfce4-panel) on one session bus.
enum class WindowManager {
    openbox,
    i3,
    fluxbox,
    xfwm4,
    kwin,
    metacity,
    marco,
    mutter,
    muffin,
    mate,
    xfce
};
const char* nameOf(WindowManager manager);
// How tests name the parameter in their output.
inline void PrintTo(WindowManager manager, std::ostream* out) {
    *out << nameOf(manager);
}

struct DesktopOptions {
    int width = 1280;
    int height = 800;
    // Xorg with the dummy video driver instead of Xvfb: real RandR outputs DUMMY0..15 that
    // xrandr can plug in and out.
    bool dummyDriver = false;
    // A compositing manager: picom (xrender backend, blur for the lumenveil-blur class) beside
    // openbox and i3, xcompmgr beside fluxbox, xfwm4's and KWin's own.
    bool compositor = false;
    // Whether picom blurs behind lumenveil-blur windows; drawn in software, the blur alone
    // keeps a virtual X server busy.
    bool compositorBlur = true;
    WindowManager windowManager = WindowManager::openbox;
};

// An X server of its own (Xvfb on a free display number) with a window manager (openbox
// unless told otherwise); stopped with the object. Tests running side by side each get their
// own display. isRunning() is false when the window manager is not installed or did not start.
class VirtualDesktop {
public:
    explicit VirtualDesktop(int width = 1280, int height = 800);
    explicit VirtualDesktop(const DesktopOptions& options);
    ~VirtualDesktop();
    VirtualDesktop(const VirtualDesktop&) = delete;
    VirtualDesktop& operator=(const VirtualDesktop&) = delete;

    bool isRunning() const { return running_; }
    // Which step of the start failed, with the end of the window manager's log.
    std::string whyNotRunning() const;
    pid_t serverPid() const { return server_; }
    pid_t compositorPid() const { return compositor_; }
    const std::string& display() const { return display_; }
    // A new client connection to the desktop.
    xcb_connection_t* connect() const;
    // Runs a program against this desktop and returns what it printed.
    std::string run(const std::vector<std::string>& arguments) const;
    // Plugs in the dummy output DUMMY<index> right of the last one (true on success), or
    // unplugs it.
    bool plugDisplay(int index, int width, int height);
    void unplugDisplay(int index);

    // Starts picom on a desktop made without one; true once it composites.
    bool startCompositor(bool blur = true);
    // What picom printed, to explain a failure.
    std::string compositorLog() const;
    // Stops the compositor (the window manager where it composites by itself), as a busy
    // machine holds it up, or lets it go on; it goes on at the latest when the desktop ends.
    // False when it could not be stopped without stopping the whole server.
    bool holdCompositor(bool held);
    // Whether some client owns the selection (a compositor, a tray, the program).
    bool selectionOwned(const std::string& name) const;
    // Starts an XEmbed system tray (trayer, a strip at the top right; Xfce's panel has its own);
    // true once one owns the tray selection.
    bool startTray();

private:
    bool startServer(const DesktopOptions& options);
    pid_t startWindowManager(const DesktopOptions& options);
    bool compositorOwnsSelection() const;

    // After a display change: picom sometimes exits on one; a test of the program needs it
    // running, so it is started again.
    void settleCompositor();

    pid_t server_ = -1;
    pid_t windowManager_ = -1;
    pid_t compositor_ = -1;
    pid_t tray_ = -1;
    // A whole desktop's session bus, desktop window and panel.
    pid_t sessionBus_ = -1;
    std::vector<pid_t> desktopShell_;
    xcb_connection_t* probeConnection_ = nullptr;
    bool compositorBlur_ = true;
    bool compositorHeld_ = false;
    WindowManager windowManagerKind_ = WindowManager::openbox;
    std::string scratch_;
    std::string display_;
    bool running_ = false;
    std::string failedStep_;
};

} // namespace lumenveil::testing
