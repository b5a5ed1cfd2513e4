#pragma once

#include "base/DoctorCheck.h"
#include "platform/Platform.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumenveil {

class UrlOpener;

// Every service of a KDE Plasma session on Wayland as the Platform the program runs on: the
// windows from our KWin script, shortcuts through KGlobalAccel, the keyboard layout and the
// wallpaper from Plasma's settings, and the layer-shell panels over the program's own Wayland
// connection. Needs a QGuiApplication.
class KWinPlatform {
public:
    struct Options {
        // Our KWin script, as installed.
        std::string scriptPath;
        // Opened by a check for updates.
        std::string releasePage;
        // For the doctor and the probes, which may run beside the program: the script's D-Bus
        // name held by the running program is no failure.
        bool diagnosis = false;
        // What KDE's shortcut settings call each of our shortcuts, by its name.
        std::function<std::string(const std::string&)> shortcutTitle;
    };

    explicit KWinPlatform(Options options);
    ~KWinPlatform();
    KWinPlatform(const KWinPlatform&) = delete;
    KWinPlatform& operator=(const KWinPlatform&) = delete;

    // False when no Wayland compositor answers or KWin's scripting cannot be had; problem()
    // then says why, for the user.
    bool isAvailable() const;
    const std::string& problem() const;
    // What the panels need that the compositor lacks; empty when nothing is missing.
    std::vector<std::string> missing() const;
    Platform platform();
    UrlOpener& urlOpener();
    // What the doctor says about KWin's own services, handed to `done` once the script's first
    // report came (or did not in time), from the main loop.
    void doctorChecks(std::function<void(std::vector<DoctorCheck>)> done);

private:
    void checkWindowScript(std::function<void(DoctorCheck)> done);

    struct Services;
    std::unique_ptr<Services> services_;
    std::string problem_;
};

} // namespace lumenveil
