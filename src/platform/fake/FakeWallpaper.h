#pragma once

#include "platform/HandlerRegistry.h"
#include "platform/Wallpaper.h"

#include <map>
#include <vector>

namespace lumenveil {

class FakeWallpaper final : public Wallpaper {
public:
    std::optional<std::string> desktopImagePath(const ScreenInfo& screen) override {
        const auto it = paths.find(screen.displayID);
        return it == paths.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::optional<WallpaperOptions> desktopImageOptions(const ScreenInfo& screen) override {
        const auto it = options.find(screen.displayID);
        return it == options.end() ? std::nullopt : std::optional<WallpaperOptions>(it->second);
    }

    std::optional<std::shared_ptr<const Image>> desktopPicture(const ScreenInfo& screen) override {
        const auto it = pictures.find(screen.displayID);
        return it == pictures.end() ? std::nullopt
                                    : std::optional<std::shared_ptr<const Image>>(it->second);
    }
    Registration observeChanges(std::function<void()> handler) override {
        return observers.add(std::move(handler));
    }
    // What a watching platform does when the desktop picture changes.
    void announceChange() { observers.call(); }

    std::map<std::uint32_t, std::string> paths;
    std::map<std::uint32_t, WallpaperOptions> options;
    // Pictures read ahead by the platform, by display.
    std::map<std::uint32_t, std::shared_ptr<const Image>> pictures;
    HandlerRegistry<std::function<void()>> observers;
};

// Reads a tiny text format instead of real picture files: "IMAGE <width> <height> <ARGB hex>".
// Compositions are recorded so tests can check the layout.
class FakeImageCodec final : public ImageCodec {
public:
    struct Composition {
        int width;
        int height;
        Color fill;
        int pictureWidth;
        int pictureHeight;
        Rect placement;
        bool tiled;
    };

    std::shared_ptr<const Image> decode(const Bytes& bytes) override;
    // Remembers the area asked for; a picture beyond the side limit is refused with a reason.
    DecodedPicture decodeToCover(const Bytes& bytes, int coverWidth, int coverHeight) override;
    std::shared_ptr<const Image> compose(int width, int height, const Color& fill,
                                         const Image& picture, const Rect& placement,
                                         bool tiled = false) override;

    // The file text of a picture of that size in one colour.
    static std::string pictureFile(int width, int height, std::uint32_t argb = 0xFF336699);

    std::vector<Composition> compositions;
    int decodeCount = 0;
    std::vector<std::pair<int, int>> coverAreas;
};

class FakeFileBookmarks final : public FileBookmarks {
public:
    std::optional<Bytes> create(const std::string& path) override;
    std::optional<Resolved> resolve(const Bytes& bookmark) override;

    // Paths whose bookmarks report stale, and paths that cannot be bookmarked.
    std::vector<std::string> stalePaths;
    bool refuseCreate = false;
};

} // namespace lumenveil
