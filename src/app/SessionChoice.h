#pragma once

#include "base/DoctorCheck.h"
#include "platform/SessionProcesses.h"

#include <functional>
#include <optional>
#include <string>

namespace lumenveil {

// What the program shows a user whose compositor it cannot draw on: a notification's summary
// and body, or a small window's heading and text.
struct UnsupportedNotice {
    std::string title;
    std::string body;
};

// Which kind of desktop session the program was started in, read from its environment and,
// on Wayland, from the process that serves the display.
struct SessionChoice {
    enum class Kind { x11, wayland };
    Kind kind = Kind::x11;
    // On Wayland, the compositor by the name its users know ("" when nothing tells).
    std::string compositor;
    // sway's IPC socket: SWAYSOCK, or the one a running sway made in the runtime directory.
    std::string swaySocket;
    // KDE Plasma's session (XDG_CURRENT_DESKTOP names KDE), whose compositor is KWin.
    bool kwin = false;
    // A session whose compositor is GNOME Shell.
    bool gnome = false;
    // sway's session, even where its socket could not be found.
    bool sway = false;

    // LUMENVEIL_SESSION (x11 or wayland) decides when set; otherwise a session with a Wayland
    // display (WAYLAND_DISPLAY, or XDG_SESSION_TYPE saying so) is a Wayland one, whatever X
    // display XWayland offers beside it: X11 panels there would cover no native window.
    using Environment = std::function<std::optional<std::string>(const char* name)>;
    static SessionChoice fromEnvironment(const Environment& environment,
                                         const SessionProcesses& processes = {});

    // X11 sessions, and sway's, KWin's and GNOME Shell's among the Wayland ones.
    bool supported() const { return kind == Kind::x11 || sway || kwin || gnome; }
    // What the program says on standard error, what it shows the user, and the doctor's
    // verdict, on a session it cannot draw on.
    std::string unsupportedMessage() const;
    UnsupportedNotice unsupportedNotice() const;
    DoctorCheck doctorCheck() const;
};

} // namespace lumenveil
