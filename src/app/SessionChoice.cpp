/*
 * Decides from environment variables whether the program runs under X11 or Wayland and, for
 * Wayland, which compositor it faces. Variables are read through a function passed in, so the
 * decision can be made for a made-up environment too. fromEnvironment settles the kind first and
 * looks at the desktop names only for Wayland; the message and the doctor check then describe the
 * stored choice without reading the environment again.
 */
#include "app/SessionChoice.h"

#include <algorithm>
#include <cctype>

namespace lumenveil {
namespace {

std::string lowercase(std::string text) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string nonEmpty(const SessionChoice::Environment& environment, const char* name) {
    // An unset variable and an empty one are treated alike by the callers.
    return environment(name).value_or("");
}

// The name a user knows the compositor by.
std::string compositorOf(const SessionChoice::Environment& environment) {
    // The socket is asked first, so sway is recognised whatever the desktop variable says.
    if (!nonEmpty(environment, "SWAYSOCK").empty()) {
        return "sway";
    }
    // XDG_CURRENT_DESKTOP may list several names ("ubuntu:GNOME"): the last is the desktop.
    std::string desktop = nonEmpty(environment, "XDG_CURRENT_DESKTOP");
    // For "ubuntu:GNOME" the colon is at 6, so seven characters go and "GNOME" stays; a single
    // name is left as it is.
    if (const auto colon = desktop.rfind(':'); colon != std::string::npos) {
        desktop.erase(0, colon + 1);
    }
    return desktop;
}

} // namespace

SessionChoice SessionChoice::fromEnvironment(const Environment& environment) {
    const std::string forced = lowercase(nonEmpty(environment, "LUMENVEIL_SESSION"));
    bool wayland = !nonEmpty(environment, "WAYLAND_DISPLAY").empty() ||
                   lowercase(nonEmpty(environment, "XDG_SESSION_TYPE")) == "wayland";
    // The override beats both signs of Wayland: "X11" is lowercased and selects X11 even where
    // WAYLAND_DISPLAY is set. Another value is ignored and the detected kind stands.
    if (forced == "x11" || forced == "wayland") {
        wayland = forced == "wayland";
    }
    if (!wayland) {
        return SessionChoice{};
    }
    SessionChoice choice{Kind::wayland, compositorOf(environment),
                         nonEmpty(environment, "SWAYSOCK")};
    // Plasma's sessions say "KDE" among the names of XDG_CURRENT_DESKTOP.
    const std::string desktops = ":" + nonEmpty(environment, "XDG_CURRENT_DESKTOP") + ":";
    // The colons added at both ends let a whole name match wherever it is in the list, but not a
    // part of one such as "KDE-test". At most one of sway, KWin and GNOME is chosen, in that
    // order.
    choice.kwin = choice.swaySocket.empty() && desktops.find(":KDE:") != std::string::npos;
    // GNOME's say "GNOME" (Ubuntu's "ubuntu:GNOME", the classic session "GNOME-Classic:GNOME").
    choice.gnome =
        choice.swaySocket.empty() && !choice.kwin && desktops.find(":GNOME:") != std::string::npos;
    return choice;
}

std::string SessionChoice::unsupportedMessage() const {
    const std::string which =
        compositor.empty() ? std::string("its compositor") : "its compositor (" + compositor + ")";
    return "lumenveil: this is a Wayland session, and " + which +
           " is not supported yet, so nothing is shown; Lumenveil runs in X11 sessions (choose "
           "one at the login screen), in sway, in KDE Plasma and in GNOME";
}

// Sway has no flag of its own: it is the name left for a supported Wayland session when neither
// kwin nor gnome is set.
DoctorCheck SessionChoice::doctorCheck() const {
    if (supported()) {
        return {"session", DoctorCheck::State::ok,
                kind == Kind::x11 ? "X11"
                                  : (kwin ? "Wayland (KWin)"
                                          : (gnome ? "Wayland (GNOME Shell)" : "Wayland (sway)")),
                ""};
    }
    return {"session", DoctorCheck::State::failed,
            "Wayland" + (compositor.empty() ? std::string() : " (" + compositor + ")") +
                ": not supported yet",
            "Log in to an X11 session, to sway, to KDE Plasma or to GNOME: on this compositor the "
            "overlays would cover no window."};
}

} // namespace lumenveil
