#pragma once

#include "platform/Platform.h"

#include <functional>
#include <memory>
#include <string>

namespace lumenveil {

class UrlOpener;

// Every X11 service over Qt's connection, wired to the one event filter, as the Platform the
// program runs on. Needs a QGuiApplication on the xcb platform.
class X11Platform {
public:
    struct Options {
        // Opened by a check for updates.
        std::string releasePage;
        // Told once when no compositing manager runs (and again whenever it goes away), and
        // when the one that runs keeps the overlay waiting.
        std::function<void(const std::string&)> warn;
    };

    explicit X11Platform(Options options);
    ~X11Platform();
    X11Platform(const X11Platform&) = delete;
    X11Platform& operator=(const X11Platform&) = delete;

    // False when Qt does not run on X11 (no connection to an X server).
    bool isAvailable() const;
    Platform platform();
    // Beside the bundle, for the tray menu.
    UrlOpener& urlOpener();
    bool compositorRunning() const;
    // Where the desktop's picture was found ("" when nowhere).
    std::string wallpaperSource();

private:
    struct Services;
    std::unique_ptr<Services> services_;
};

} // namespace lumenveil
