#pragma once

#include "base/DoctorCheck.h"

#include <functional>
#include <optional>
#include <string>

namespace lumenveil {

// Which kind of desktop session the program was started in, read from its environment.
struct SessionChoice {
    enum class Kind { x11, wayland };
    Kind kind = Kind::x11;
    // On Wayland, the compositor as the session names it ("" when it does not).
    std::string compositor;
    // sway's IPC socket (SWAYSOCK), when the session is sway's.
    std::string swaySocket;
    // KDE Plasma's session (XDG_CURRENT_DESKTOP names KDE), whose compositor is KWin.
    bool kwin = false;
    // GNOME's session (XDG_CURRENT_DESKTOP names GNOME), whose compositor is GNOME Shell.
    bool gnome = false;

    // LUMENVEIL_SESSION (x11 or wayland) decides when set; otherwise a session with a Wayland
    // display (WAYLAND_DISPLAY, or XDG_SESSION_TYPE saying so) is a Wayland one, whatever X
    // display XWayland offers beside it: X11 panels there would cover no native window.
    using Environment = std::function<std::optional<std::string>(const char* name)>;
    static SessionChoice fromEnvironment(const Environment& environment);

    // X11 sessions, and sway's, KWin's and GNOME Shell's among the Wayland ones.
    bool supported() const { return kind == Kind::x11 || !swaySocket.empty() || kwin || gnome; }
    // What the program says, and the doctor's verdict, on a session it cannot draw on.
    std::string unsupportedMessage() const;
    DoctorCheck doctorCheck() const;
};

} // namespace lumenveil
