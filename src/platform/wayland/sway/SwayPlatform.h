#pragma once

#include "platform/Platform.h"
#include "platform/wayland/layer/LayerPanel.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumenveil {

class UrlOpener;

// Every service of a sway session as the Platform the program runs on: the windows from sway's
// IPC, the panels as layer surfaces over the program's own Wayland connection, and Qt (on its
// Wayland platform) for the program's own windows. Needs a QGuiApplication.
class SwayPlatform {
public:
    struct Options {
        std::string swaySocket;
        // Opened by a check for updates.
        std::string releasePage;
    };

    explicit SwayPlatform(Options options);
    ~SwayPlatform();
    SwayPlatform(const SwayPlatform&) = delete;
    SwayPlatform& operator=(const SwayPlatform&) = delete;

    // False when no Wayland compositor answers or sway's socket does not.
    bool isAvailable() const;
    // What the panels need that the compositor lacks; empty when nothing is missing.
    std::vector<std::string> missing() const;
    Platform platform();
    UrlOpener& urlOpener();
    // sway's version as it reports it; empty when it does not answer.
    std::string compositorVersion();
    // How the panels are drawn on the sway of that version (as get_version's human_readable
    // says it).
    static LayerPanelDrawing panelDrawing(const std::string& version);

private:
    struct Services;
    std::unique_ptr<Services> services_;
};

} // namespace lumenveil
