#pragma once

#include "base/Image.h"
#include "platform/BackgroundWork.h"
#include "platform/Screens.h"
#include "platform/Wallpaper.h"
#include "prefs/Preferences.h"

#include <functional>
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
// desktop lays it out (cached per display) and the one picture the user chose. Reading and
// drawing them runs in the background; until a picture is ready the previous one (or none)
// is what is shown, and the ready handler asks for a render.
class BackgroundImages {
public:
    struct Services {
        Wallpaper& wallpaper;
        ImageCodec& codec;
        FileBookmarks& bookmarks;
        SettingsStore& settings;
        BackgroundWork& work;
        // Says why a chosen picture is not shown; empty to say nothing.
        std::function<void(const std::string&)> warn = {};
    };

    explicit BackgroundImages(Services services)
        : services_(services) {}

    void setReadyHandler(std::function<void()> handler) { ready_ = std::move(handler); }

    // The display's wallpaper drawn at its size, or nothing when it cannot be read; read and
    // drawn here and now.
    std::shared_ptr<const Image> wallpaperImage(const ScreenInfo& screen);
    // The cached wallpaper; asks for it in the background when it is missing or out of date.
    std::shared_ptr<const Image> cachedWallpaper(const ScreenInfo& screen);
    std::shared_ptr<const Image> focusBackgroundImage(const ScreenInfo& screen,
                                                      const Preferences& p);
    std::shared_ptr<const Image> coverImage(const ScreenInfo& screen, const Preferences& p);
    // Replaces the chosen picture with the one the bookmark names, once it is read at no more
    // than the size that covers the largest display; renews a stale bookmark.
    void loadCoverImage(const std::optional<Bytes>& bookmark,
                        std::span<const ScreenInfo> screens = {});
    // True when the wallpapers changed since the last poll (the cache was emptied).
    bool pollWallpaper(const Preferences& p, std::span<const ScreenInfo> screens);
    // The platform said the wallpaper changed: empties the cache; true when a render should
    // show the change.
    bool wallpaperAnnounced(const Preferences& p, std::span<const ScreenInfo> screens);
    // The cached pictures are out of date; each is kept on show until its successor is drawn.
    void clearCache();

    const std::shared_ptr<const Image>& customImage() const { return customImage_; }
    const std::optional<std::string>& customImagePath() const { return customImagePath_; }
    // Wallpapers drawn for the present picture and displays.
    std::size_t cachedCount() const;

private:
    // Focus mode's background and the cover's style choose among the same three.
    enum class PictureSource { none, chosen, wallpaper };
    std::shared_ptr<const Image> pictureOf(PictureSource source, const ScreenInfo& screen);
    // What drawing a display's wallpaper needs, taken on the main loop.
    struct WallpaperSource {
        std::optional<std::shared_ptr<const Image>> readAhead;
        std::optional<std::string> path;
        std::optional<WallpaperOptions> options;
        int width = 0;
        int height = 0;
    };
    struct CachedWallpaper {
        std::shared_ptr<const Image> image;
        bool current = false;
        // The generation of the drawing under way, 0 when none is.
        std::uint64_t asked = 0;
    };
    WallpaperSource wallpaperSource(const ScreenInfo& screen);
    static std::shared_ptr<const Image> drawWallpaper(ImageCodec& codec,
                                                      const WallpaperSource& source);
    std::string signature(std::span<const ScreenInfo> screens);
    void announceReady();

    Services services_;
    std::function<void()> ready_;
    std::shared_ptr<const Image> customImage_;
    std::optional<std::string> customImagePath_;
    std::uint64_t customGeneration_ = 0;
    std::map<std::uint32_t, CachedWallpaper> wallpaperCache_;
    std::uint64_t wallpaperGeneration_ = 1;
    std::string wallpaperSignature_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lumenveil
