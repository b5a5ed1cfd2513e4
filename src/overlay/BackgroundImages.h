#pragma once

#include "base/Image.h"
#include "platform/Screens.h"
#include "platform/Wallpaper.h"
#include "prefs/Preferences.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace lumenveil {

class SettingsStore;

// Where a wallpaper lands on a display of size (width, height): its drawn rectangle, centred.
struct WallpaperLayout {
    Rect placement;
    Color fill;
};
WallpaperLayout wallpaperLayout(double displayWidth, double displayHeight, double imageWidth,
                                double imageHeight, const std::optional<WallpaperOptions>& options);

// The pictures the Focus panel and the desktop cover can show: each display's wallpaper as the
// desktop lays it out (cached per display) and the one picture the user chose.
class BackgroundImages {
public:
    struct Services {
        Wallpaper& wallpaper;
        ImageCodec& codec;
        FileBookmarks& bookmarks;
        SettingsStore& settings;
    };

    explicit BackgroundImages(Services services)
        : services_(services) {}

    // The display's wallpaper drawn at its size, or nothing when it cannot be read.
    std::shared_ptr<const Image> wallpaperImage(const ScreenInfo& screen);
    std::shared_ptr<const Image> cachedWallpaper(const ScreenInfo& screen);
    std::shared_ptr<const Image> focusBackgroundImage(const ScreenInfo& screen,
                                                      const Preferences& p);
    std::shared_ptr<const Image> coverImage(const ScreenInfo& screen, const Preferences& p);
    // Replaces the chosen picture with the one the bookmark names; renews a stale bookmark.
    void loadCoverImage(const std::optional<Bytes>& bookmark);
    // True when the wallpapers changed since the last poll (the cache was emptied).
    bool pollWallpaper(const Preferences& p, std::span<const ScreenInfo> screens);
    // The platform said the wallpaper changed: empties the cache; true when a render should
    // show the change.
    bool wallpaperAnnounced(const Preferences& p, std::span<const ScreenInfo> screens);
    void clearCache() { wallpaperCache_.clear(); }

    const std::shared_ptr<const Image>& customImage() const { return customImage_; }
    const std::optional<std::string>& customImagePath() const { return customImagePath_; }
    std::size_t cachedCount() const { return wallpaperCache_.size(); }

private:
    std::string signature(std::span<const ScreenInfo> screens);

    Services services_;
    std::shared_ptr<const Image> customImage_;
    std::optional<std::string> customImagePath_;
    std::map<std::uint32_t, std::shared_ptr<const Image>> wallpaperCache_;
    std::string wallpaperSignature_;
};

} // namespace lumenveil
