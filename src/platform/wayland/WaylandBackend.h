#pragma once

#include "base/DoctorCheck.h"
#include "platform/Platform.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumenveil {

class UrlOpener;

// The Wayland compositors the program draws on.
enum class WaylandCompositor { sway, kwin, gnomeShell };

// One compositor's platform as the Wayland session drives it. Each compositor's folder has
// one; `makeWaylandBackend` is the one table that knows them all.
class WaylandBackend {
public:
    struct Options {
        // sway's IPC socket; empty where none was found.
        std::string swaySocket;
        // Our KWin script, as installed.
        std::string kwinScript;
        std::string releasePage;
        // For the doctor and the probes, which may run beside the program.
        bool diagnosis = false;
        // What a shortcut's name is called where the desktop lists it (KDE's shortcut settings).
        std::function<std::string(const std::string&)> shortcutTitle;
    };

    using DoctorAnswer = std::function<void(std::vector<DoctorCheck>)>;

    virtual ~WaylandBackend() = default;
    // Calls `ready` once it knows whether it runs: at once, or from the main loop where the
    // desktop answers later (GNOME Shell enabling our extension).
    virtual void whenReady(std::function<void()> ready) { ready(); }
    // Why it cannot run here, as the line the program prints; empty when it runs. Once ready.
    virtual std::string refusal() const = 0;
    // While it runs.
    virtual Platform platform() = 0;
    virtual UrlOpener& urlOpener() = 0;
    // What the program says when no tray runs, where the desktop has a word of its own.
    virtual std::string noTrayLine() const { return ""; }
    // What the doctor reports of the compositor and its desktop, the first line on the session;
    // handed to `done` at once, or from the main loop where a check waits for an answer.
    virtual void doctorChecks(DoctorAnswer done) = 0;
};

// "sway", "KWin", "GNOME Shell".
std::string waylandCompositorName(WaylandCompositor compositor);
std::unique_ptr<WaylandBackend> makeWaylandBackend(WaylandCompositor compositor,
                                                   const WaylandBackend::Options& options);

// For the layer-shell compositors: the line that says what the compositor lacks, and the
// doctor's check of it (`update`: what to update for it).
std::string layerShellRefusal(const std::vector<std::string>& missing);
DoctorCheck layerShellCheck(const std::vector<std::string>& missing, const std::string& update);

} // namespace lumenveil
