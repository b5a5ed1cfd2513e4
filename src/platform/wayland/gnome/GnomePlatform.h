#pragma once

#include "base/DoctorCheck.h"
#include "platform/Platform.h"
#include "platform/wayland/gnome/GnomeShellExtension.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumenveil {

class UrlOpener;

// Every service of a GNOME session on Wayland as the Platform the program runs on: our GNOME
// Shell extension reports the windows, draws the panels and grabs the shortcuts; the keyboard
// layout and the wallpaper come from GNOME's settings; the outputs from the program's own
// Wayland connection. Needs a QGuiApplication.
class GnomePlatform {
public:
    struct Options {
        // Opened by a check for updates.
        std::string releasePage;
        // For the doctor and the probes, which may run beside the program: the extension taken
        // by the running program is no failure.
        bool diagnosis = false;
    };

    explicit GnomePlatform(Options options);
    ~GnomePlatform();
    GnomePlatform(const GnomePlatform&) = delete;
    GnomePlatform& operator=(const GnomePlatform&) = delete;

    // Calls `ready` once the extension was opened or refused: at once, or from the main loop
    // when GNOME Shell enables it first.
    void whenOpen(std::function<void()> ready);
    // Once open: false when no Wayland compositor answers or the extension cannot be had;
    // problem() then says why, for the user.
    bool isAvailable() const;
    const std::string& problem() const;
    // The problem in two halves when GNOME Shell answered but refuses our extension or cannot
    // reach it; nothing when the Shell itself was not reached.
    const std::optional<gnome::ExtensionProblem>& extensionProblem() const;
    Platform platform();
    UrlOpener& urlOpener();
    // What the doctor says about the Shell and the extension.
    std::vector<DoctorCheck> doctorChecks();

private:
    void decided();

    struct Services;
    std::unique_ptr<Services> services_;
    bool available_ = false;
    bool decided_ = false;
    std::vector<std::function<void()>> waiting_;
    std::string problem_;
    std::optional<gnome::ExtensionProblem> extensionProblem_;
};

} // namespace lumenveil
