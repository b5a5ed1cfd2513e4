#pragma once

#include "platform/Wallpaper.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumenveil {

// What a desktop's settings say about its picture.
struct WallpaperSetting {
    std::string path;
    WallpaperOptions options;
};

// GNOME-family settings: picture-uri (a file: URI), picture-options and primary-color, as
// gsettings prints them. Nothing for "none", a non-file URI or an empty value.
std::optional<WallpaperSetting> parseGnomeWallpaper(const std::string& pictureUri,
                                                    const std::string& pictureOptions,
                                                    const std::string& primaryColor);

// The picture and mode of the last command in ~/.fehbg (written by feh itself).
std::optional<WallpaperSetting> parseFehbg(const std::string& script);

// Reads the desktop's picture: GNOME-family settings through gsettings, else ~/.fehbg.
// External programs run with argument lists, never through a shell.
class DesktopWallpaper final : public Wallpaper {
public:
    // Runs a program and returns what it printed, or nothing when it could not run.
    using CommandRunner =
        std::function<std::optional<std::string>(const std::vector<std::string>&)>;

    DesktopWallpaper(CommandRunner runner, std::string homeDirectory);

    std::optional<std::string> desktopImagePath(const ScreenInfo& screen) override;
    std::optional<WallpaperOptions> desktopImageOptions(const ScreenInfo& screen) override;

    // Runs the program without a shell and collects its standard output (bounded).
    static std::optional<std::string> runCommand(const std::vector<std::string>& arguments);

private:
    std::optional<WallpaperSetting> current();

    CommandRunner runner_;
    std::string home_;
};

} // namespace lumenveil
