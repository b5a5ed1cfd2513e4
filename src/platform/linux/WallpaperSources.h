#pragma once

#include "platform/Wallpaper.h"

#include <optional>
#include <string>
#include <string_view>

namespace lumenveil {

// What a desktop's settings say about its picture.
struct WallpaperSetting {
    std::string path;
    WallpaperOptions options;
    bool operator==(const WallpaperSetting&) const = default;
};

// The desktops whose own settings name the picture; the rest leave it to a setter program.
enum class DesktopFamily { other, gnome, cinnamon, mate, xfce, plasma };

// From XDG_CURRENT_DESKTOP, a colon-separated list such as "ubuntu:GNOME".
DesktopFamily desktopFamily(std::string_view currentDesktop);

// GNOME-family settings: a picture URI (a file: URI) or, for MATE, a plain path; the
// picture-options word; the primary colour. Nothing for "none", another scheme or an empty value.
std::optional<WallpaperSetting> parseGnomeWallpaper(const std::string& picture,
                                                    const std::string& pictureOptions,
                                                    const std::string& primaryColor);

// The picture and mode of the last feh command in ~/.fehbg (written by feh itself).
std::optional<WallpaperSetting> parseFehbg(const std::string& script);

// nitrogen's bg-saved.cfg: the first section that names a file.
std::optional<WallpaperSetting> parseNitrogen(const std::string& config);

// XFCE's xfce4-desktop channel as xfconf saves it: the first workspace's last-image and
// image-style, preferring the monitor of that name when one is given.
std::optional<WallpaperSetting> parseXfceDesktop(const std::string& channelXml,
                                                 std::string_view monitor = {});

// KDE Plasma's plasma-org.kde.plasma.desktop-appletsrc: the image wallpaper's Image and
// FillMode. A wallpaper package (a folder) resolves through `resolvePackage`.
std::optional<WallpaperSetting> parsePlasmaAppletsrc(const std::string& config);

// The largest picture of a Plasma wallpaper package folder (contents/images/WxH.ext), or the
// path itself when it is a file.
std::string resolvePlasmaPackage(const std::string& path);

} // namespace lumenveil
