#pragma once

#include "platform/MainLoop.h"
#include "platform/Wallpaper.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumenveil {

namespace sway {

// The picture swaybg shows on an output, as sway's configuration gives it ("output NAME bg
// FILE MODE [COLOUR]"; a line for the output itself wins over one for "*", a later line over
// an earlier one).
struct Background {
    std::string path;
    WallpaperOptions options;
};
std::optional<Background> backgroundFor(std::string_view configuration, const std::string& output,
                                        const std::string& home);

} // namespace sway

// The desktop picture of each display in a sway session, from sway's configuration.
class SwayWallpaper final : public Wallpaper {
public:
    // `outputName`: the output a display is (its connector name), "" when unknown.
    SwayWallpaper(MainLoop& loop, std::string socketPath,
                  std::function<std::string(const ScreenInfo&)> outputName);

    std::optional<std::string> desktopImagePath(const ScreenInfo& screen) override;
    std::optional<WallpaperOptions> desktopImageOptions(const ScreenInfo& screen) override;

private:
    std::optional<sway::Background> background(const ScreenInfo& screen);

    MainLoop& loop_;
    std::string socketPath_;
    std::function<std::string(const ScreenInfo&)> outputName_;
    // The configuration, read again once it is a few seconds old.
    std::string configuration_;
    Seconds readAt_ = -1e9;
};

} // namespace lumenveil
