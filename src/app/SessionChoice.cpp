#include "app/SessionChoice.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string_view>
#include <utility>
#include <vector>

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

std::vector<std::string> desktopNames(const std::string& list) {
    std::vector<std::string> names;
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t colon = std::min(list.find(':', start), list.size());
        if (colon > start) {
            names.push_back(list.substr(start, colon - start));
        }
        start = colon + 1;
    }
    return names;
}

bool names(const std::vector<std::string>& desktops, std::string_view wanted) {
    return std::any_of(desktops.begin(), desktops.end(),
                       [&](const std::string& name) { return lowercase(name) == wanted; });
}

// NixOS starts a program through a wrapper that runs ".NAME-wrapped" (cut to the kernel's 15
// characters in /proc/PID/comm).
std::string unwrapped(std::string process) {
    if (process.size() > 1 && process.front() == '.') {
        process.erase(0, 1);
        if (const auto wrap = process.rfind("-wrap"); wrap != std::string::npos && wrap > 0) {
            process.erase(wrap);
        }
    }
    return process;
}

// Compositors whose process name is not the one their users know.
std::string knownName(const std::string& process) {
    static const std::array<std::pair<std::string_view, std::string_view>, 5> kNames{{
        {"kwin_wayland", "KWin"},
        {"gnome-shell", "GNOME Shell"},
        {"weston", "Weston"},
        {"cosmic-comp", "COSMIC"},
        {"phoc", "Phosh"},
    }};
    const std::string name = unwrapped(process);
    for (const auto& [kernel, known] : kNames) {
        if (name == kernel) {
            return std::string(known);
        }
    }
    return name;
}

// The variables a compositor sets for the programs it starts, which name it exactly.
constexpr std::array<std::pair<const char*, const char*>, 5> kOwnVariables{{
    {"SWAYSOCK", "sway"},
    {"HYPRLAND_INSTANCE_SIGNATURE", "Hyprland"},
    {"NIRI_SOCKET", "niri"},
    {"LABWC_PID", "labwc"},
    {"WAYFIRE_SOCKET", "wayfire"},
}};

// The name a user knows the compositor by: the process serving the display where it can be
// told, else the compositor's own variables, else the names the session gives itself; of
// XDG_CURRENT_DESKTOP the first, the most particular ("labwc" of "labwc:wlroots"), leaving out
// the family names that name no desktop.
std::string compositorOf(const SessionChoice::Environment& environment,
                         const std::vector<std::string>& desktops,
                         const std::optional<DisplayServer>& server) {
    if (server && !server->name.empty()) {
        return knownName(server->name);
    }
    for (const auto& [variable, name] : kOwnVariables) {
        if (!nonEmpty(environment, variable).empty()) {
            return name;
        }
    }
    for (const auto& desktop : desktops) {
        if (lowercase(desktop) != "wlroots") {
            return desktop;
        }
    }
    for (const char* variable : {"XDG_SESSION_DESKTOP", "DESKTOP_SESSION"}) {
        // Some display managers give DESKTOP_SESSION as the session file's path.
        std::string session = nonEmpty(environment, variable);
        session.erase(0, session.rfind('/') + 1);
        if (!session.empty()) {
            return session;
        }
    }
    return "";
}

// Desktops that run GNOME Shell itself, as they name themselves before ":GNOME" (Ubuntu's,
// Pop!_OS's before COSMIC, Zorin's, the classic session). Budgie, Phosh, GNOME Flashback,
// Cinnamon and Unity name GNOME too (or GNOME's programs) but run a compositor of their own.
bool runsGnomeShell(const std::vector<std::string>& desktops) {
    static constexpr std::array<std::string_view, 5> kShellDesktops{
        "gnome", "ubuntu", "gnome-classic", "pop", "zorin"};
    return names(desktops, "gnome") &&
           std::all_of(desktops.begin(), desktops.end(), [](const std::string& desktop) {
               const std::string name = lowercase(desktop);
               return std::find(kShellDesktops.begin(), kShellDesktops.end(), name) !=
                      kShellDesktops.end();
           });
}

std::optional<std::int32_t> number(std::string_view text) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0
               ? std::optional(value)
               : std::nullopt;
}

// sway's IPC socket where SWAYSOCK is not set (a program started by systemd rather than by
// sway): sway makes it in its runtime directory as sway-ipc.UID.PID.sock. The one of the sway
// serving the display when that is known, else the only one whose process is a running sway.
std::string swaySocketOf(const std::string& runtimeDirectory,
                         const std::optional<DisplayServer>& server,
                         const SessionProcesses& processes) {
    if (!processes.directoryEntries) {
        return "";
    }
    std::vector<std::string> found;
    for (const auto& entry : processes.directoryEntries(runtimeDirectory)) {
        constexpr std::string_view kPrefix = "sway-ipc.", kSuffix = ".sock";
        const std::string_view name(entry);
        if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
            !name.ends_with(kSuffix)) {
            continue;
        }
        const std::string_view ids =
            name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
        const auto dot = ids.find('.');
        const auto pid = dot == std::string_view::npos ? std::nullopt : number(ids.substr(dot + 1));
        if (!pid || !number(ids.substr(0, dot))) {
            continue;
        }
        const bool isServers = server && server->pid == *pid;
        const bool isSway =
            isServers || (!server && processes.processName &&
                          unwrapped(processes.processName(*pid).value_or("")) == "sway");
        if (isSway) {
            found.push_back(runtimeDirectory + "/" + entry);
        }
    }
    // Several sways and no telling which serves this display: none is guessed.
    return found.size() == 1 ? found.front() : "";
}

} // namespace

SessionChoice SessionChoice::fromEnvironment(const Environment& environment,
                                             const SessionProcesses& processes) {
    const std::string forced = lowercase(nonEmpty(environment, "LUMENVEIL_SESSION"));
    bool wayland = !nonEmpty(environment, "WAYLAND_DISPLAY").empty() ||
                   lowercase(nonEmpty(environment, "XDG_SESSION_TYPE")) == "wayland";
    if (forced == "x11" || forced == "wayland") {
        wayland = forced == "wayland";
    }
    if (!wayland) {
        return SessionChoice{};
    }
    const auto desktops = desktopNames(nonEmpty(environment, "XDG_CURRENT_DESKTOP"));
    const auto server =
        processes.displayServer ? processes.displayServer() : std::optional<DisplayServer>();
    const std::string serverName = server ? unwrapped(server->name) : "";
    SessionChoice choice{Kind::wayland, compositorOf(environment, desktops, server),
                         nonEmpty(environment, "SWAYSOCK")};
    if (!choice.swaySocket.empty()) {
        choice.sway = true;
        return choice;
    }
    // Plasma's sessions say "KDE" among the names of XDG_CURRENT_DESKTOP.
    choice.kwin = names(desktops, "kde");
    // The Shell serving the display is GNOME's whatever its desktop calls itself.
    choice.gnome = !choice.kwin && (runsGnomeShell(desktops) || serverName == "gnome-shell");
    // The display's server is the one witness of sway where it can be asked: another sway's
    // socket would be another session's.
    choice.sway =
        !choice.kwin && !choice.gnome && (server ? serverName == "sway" : names(desktops, "sway"));
    if (choice.sway) {
        std::string runtime = nonEmpty(environment, "XDG_RUNTIME_DIR");
        choice.swaySocket = swaySocketOf(runtime.empty() ? "/tmp" : runtime, server, processes);
    }
    return choice;
}

std::string SessionChoice::unsupportedMessage() const {
    const std::string which =
        compositor.empty() ? std::string("its compositor") : "its compositor (" + compositor + ")";
    return "lumenveil: this is a Wayland session, and " + which +
           " is not supported yet, so nothing is shown; Lumenveil runs in X11 sessions (choose "
           "one at the login screen), in sway, in KDE Plasma and in GNOME";
}

UnsupportedNotice SessionChoice::unsupportedNotice() const {
    const std::string name = compositor.empty() ? std::string("this compositor") : compositor;
    return {"Lumenveil cannot draw on " + name,
            "Lumenveil needs the compositor to tell it where the windows are, and " + name +
                " does not, so Lumenveil shows nothing here. It works in X11 sessions, in sway, "
                "and in KDE Plasma and GNOME on Wayland: to use it, log out and choose one of "
                "them at the login screen."};
}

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
            unsupportedNotice().body};
}

} // namespace lumenveil
