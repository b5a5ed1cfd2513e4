/*
 * Supplies the pictures drawn behind the focused window and on the desktop cover, either one
 * chosen by the user or each display's wallpaper. Requests for a picture return at once with what
 * is held, perhaps an older picture or null, while reading and composing run as background work
 * that calls the ready callback when it delivers. Generation counters let a finished job see that
 * it has been overtaken, and a weak reference to the alive token tells it that the object is gone.
 * Wallpaper changes are found by comparing a text signature at each poll, or are announced from
 * outside; both routes mark the cached pictures as outdated.
 */
#include "overlay/BackgroundImages.h"

#include "base/RegularFile.h"
#include "prefs/SettingsKeys.h"
#include "prefs/SettingsStore.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace lumenveil {
namespace {

// The picture at the file, decoded no larger than it must be to cover the area (0 × 0: whole).
DecodedPicture readPicture(ImageCodec& codec, const std::string& path, int coverWidth = 0,
                           int coverHeight = 0) {
    const auto read = readRegularFile(path, kLargestPictureBytes);
    if (read.error != 0) {
        return {};
    }
    auto decoded = codec.decodeToCover(read.bytes, coverWidth, coverHeight);
    // An image without area is dropped here, because the layout later divides by its width and
    // height. The problem text is kept for the caller.
    if (decoded.image && (decoded.image->width <= 0 || decoded.image->height <= 0)) {
        decoded.image.reset();
    }
    return decoded;
}

// Time, size and inode together also catch a file swapped for another with the same time and size.
// A result looks like "12.5/2048/77"; an empty path or a failed stat gives "-".
std::string modificationStamp(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        return "-";
    }
    return std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + "/" +
           std::to_string(info.st_size) + "/" + std::to_string(info.st_ino);
}

// Scaling 3 with clipping allowed and tiling on gives "3ct", followed by the fill colour if there
// is one. A missing scaling or clipping value is written as "?", so it differs from every set
// value, while missing tiling reads the same as tiling off.
std::string optionsText(const std::optional<WallpaperOptions>& options) {
    if (!options) {
        return "-";
    }
    std::string text = options->scaling ? std::to_string(*options->scaling) : "?";
    text += options->allowClipping ? (*options->allowClipping ? "c" : "n") : "?";
    text += options->tiled.value_or(false) ? "t" : "";
    if (options->fillColor) {
        text += formatHexColor(*options->fillColor);
    }
    return text;
}

} // namespace

// Places the image centred on the display; the image's sides must not be 0, as they are divisors.
// An 800 by 600 image on a 1600 by 900 display has ratios 2 and 1.5. Without clipping the smaller
// one wins, giving 1200 by 900 at (200, 0); with clipping the larger gives 1600 by 1200 at (0,
// -150), cut off above and below.
WallpaperLayout wallpaperLayout(double displayWidth, double displayHeight, double imageWidth,
                                double imageHeight,
                                const std::optional<WallpaperOptions>& options) {
    const int scaling = options && options->scaling ? *options->scaling : 3;
    const bool clipping = options && options->allowClipping ? *options->allowClipping : false;
    const Color fill = options && options->fillColor ? *options->fillColor : Color{0, 0, 0, 1};
    double width = 0;
    double height = 0;
    if (scaling == 1) {
        width = displayWidth;
        height = displayHeight;
    } else if (scaling == 2) {
        width = imageWidth;
        height = imageHeight;
    } else {
        const double rx = displayWidth / imageWidth;
        const double ry = displayHeight / imageHeight;
        double m = clipping ? std::max(rx, ry) : std::min(rx, ry);
        // Scaling 0 may shrink an image but not enlarge it: the 800 by 600 image keeps its size,
        // and one of 3200 by 1800 is halved.
        if (scaling == 0) {
            m = std::min(m, 1.0);
        }
        width = imageWidth * m;
        height = imageHeight * m;
    }
    return {Rect{(displayWidth - width) * 0.5, (displayHeight - height) * 0.5, width, height},
            fill};
}

// Collects all that drawWallpaper needs as plain values, so that the background job asks neither
// the screen nor the wallpaper service. The path is looked up only when the service has no picture
// ready.
BackgroundImages::WallpaperSource BackgroundImages::wallpaperSource(const ScreenInfo& screen) {
    auto& wallpaper = services_.wallpaper;
    WallpaperSource source;
    source.readAhead = wallpaper.desktopPicture(screen);
    if (!source.readAhead) {
        source.path = wallpaper.desktopImagePath(screen);
    }
    source.options = wallpaper.desktopImageOptions(screen);
    source.width = static_cast<int>(std::lround(screen.frame.width));
    source.height = static_cast<int>(std::lround(screen.frame.height));
    return source;
}

std::shared_ptr<const Image> BackgroundImages::drawWallpaper(ImageCodec& codec,
                                                             const WallpaperSource& source) {
    std::shared_ptr<const Image> picture;
    const auto& options = source.options;
    // True only when options exist, which the layout below relies on when it reads the fill colour
    // for tiles.
    const bool tiled = options && options->tiled.value_or(false);
    if (source.readAhead) {
        picture = *source.readAhead;
    } else if (source.path) {
        // Tiles keep their natural size; anything else is drawn at the display's at most.
        picture = tiled ? readPicture(codec, *source.path).image
                        : readPicture(codec, *source.path, source.width, source.height).image;
    }
    if (!picture || picture->width <= 0 || picture->height <= 0) {
        return nullptr;
    }
    const double width = source.width;
    const double height = source.height;
    // Tiles start at the display's top-left corner; the placement's y grows upward.
    const auto layout =
        tiled
            ? WallpaperLayout{Rect{0, height - picture->height, static_cast<double>(picture->width),
                                   static_cast<double>(picture->height)},
                              options->fillColor.value_or(Color{0, 0, 0, 1})}
            : wallpaperLayout(width, height, picture->width, picture->height, options);
    return codec.compose(source.width, source.height, layout.fill, *picture, layout.placement,
                         tiled);
}

// Reads and composes within the call and bypasses the cache, so the caller waits for the result.
std::shared_ptr<const Image> BackgroundImages::wallpaperImage(const ScreenInfo& screen) {
    return drawWallpaper(services_.codec, wallpaperSource(screen));
}

std::shared_ptr<const Image> BackgroundImages::cachedWallpaper(const ScreenInfo& screen) {
    auto& cached = wallpaperCache_[screen.displayID];
    // Nothing is started if the picture is up to date or a job for this generation is already
    // under way; otherwise each render before delivery would queue another one.
    if (cached.current || cached.asked == wallpaperGeneration_) {
        return cached.image;
    }
    const std::uint64_t generation = wallpaperGeneration_;
    cached.asked = generation;
    ImageCodec& codec = services_.codec;
    // The codec is held by reference and must outlive the queued work. The object itself may go
    // first, since the job uses no member and the delivery checks the alive token.
    runInBackground<std::shared_ptr<const Image>>(
        services_.work,
        [&codec, source = wallpaperSource(screen)] { return drawWallpaper(codec, source); },
        [this, alive = std::weak_ptr<bool>(alive_), id = screen.displayID,
         generation](std::shared_ptr<const Image> image) {
            // The token is tested before any member is read. A job asked for in generation 4 is
            // dropped if clearCache has since moved on to 5, so it cannot pass off an old
            // wallpaper as current.
            if (alive.expired() || generation != wallpaperGeneration_) {
                return;
            }
            auto& entry = wallpaperCache_[id];
            // Cleared before the outcome is known: a mark left after a failure would equal the
            // generation and block further attempts until the next clearCache.
            entry.asked = 0;
            if (!image) {
                // Unreadable: the colour shows, and the next render tries again.
                entry.image.reset();
                return;
            }
            entry.image = std::move(image);
            entry.current = true;
            announceReady();
        });
    return cached.image;
}

// Marks entries as outdated but keeps their images, so the old wallpaper stays up until its
// replacement arrives. Raising the generation also disowns jobs still running.
void BackgroundImages::clearCache() {
    ++wallpaperGeneration_;
    for (auto& [id, cached] : wallpaperCache_) {
        cached.current = false;
        cached.asked = 0;
    }
}

std::size_t BackgroundImages::cachedCount() const {
    return static_cast<std::size_t>(
        std::count_if(wallpaperCache_.begin(), wallpaperCache_.end(),
                      [](const auto& entry) { return entry.second.current; }));
}

void BackgroundImages::announceReady() {
    if (ready_) {
        ready_();
    }
}

std::shared_ptr<const Image> BackgroundImages::pictureOf(PictureSource source,
                                                         const ScreenInfo& screen) {
    switch (source) {
    case PictureSource::none:
        return nullptr;
    case PictureSource::chosen:
        return customImage_;
    case PictureSource::wallpaper:
        return cachedWallpaper(screen);
    }
    return nullptr;
}

std::shared_ptr<const Image> BackgroundImages::focusBackgroundImage(const ScreenInfo& screen,
                                                                    const Preferences& p) {
    return pictureOf(p.backgroundMode == BackgroundMode::image       ? PictureSource::chosen
                     : p.backgroundMode == BackgroundMode::wallpaper ? PictureSource::wallpaper
                                                                     : PictureSource::none,
                     screen);
}

std::shared_ptr<const Image> BackgroundImages::coverImage(const ScreenInfo& screen,
                                                          const Preferences& p) {
    return pictureOf(p.coverStyle == CoverStyle::image       ? PictureSource::chosen
                     : p.coverStyle == CoverStyle::wallpaper ? PictureSource::wallpaper
                                                             : PictureSource::none,
                     screen);
}

// The generation rises before the bookmark is resolved, so removing the picture also cancels a
// load still under way. During a new load the previous picture stays in use.
void BackgroundImages::loadCoverImage(const std::optional<Bytes>& bookmark,
                                      std::span<const ScreenInfo> screens) {
    const std::uint64_t generation = ++customGeneration_;
    const auto resolved = bookmark ? services_.bookmarks.resolve(*bookmark) : std::nullopt;
    if (!resolved) {
        customImagePath_.reset();
        customImage_.reset();
        return;
    }
    customImagePath_ = resolved->path;
    // A stale bookmark still led to a path, so a new one is made from it and stored. If that
    // fails, the old one stays in the settings.
    if (resolved->stale) {
        if (auto fresh = services_.bookmarks.create(resolved->path)) {
            services_.settings.setData(keys::coverImageBookmark, std::move(*fresh));
        }
    }
    // Each display draws the picture to fill it, so the widest and the tallest one decide.
    int coverWidth = 0;
    int coverHeight = 0;
    // The two maxima may come from different displays: 1920 by 1080 beside 1080 by 1920 asks for
    // 1920 by 1920. With no screens both stay 0 and the picture is decoded whole.
    for (const auto& screen : screens) {
        coverWidth = std::max(coverWidth, static_cast<int>(std::lround(screen.frame.width)));
        coverHeight = std::max(coverHeight, static_cast<int>(std::lround(screen.frame.height)));
    }
    ImageCodec& codec = services_.codec;
    runInBackground<DecodedPicture>(
        services_.work,
        [&codec, path = resolved->path, coverWidth, coverHeight] {
            return readPicture(codec, path, coverWidth, coverHeight);
        },
        [this, alive = std::weak_ptr<bool>(alive_), generation,
         path = resolved->path](DecodedPicture decoded) {
            if (alive.expired() || generation != customGeneration_) {
                return;
            }
            if (!decoded.problem.empty() && services_.warn) {
                services_.warn("lumenveil: the chosen picture " + path +
                               " is not shown: " + decoded.problem);
            }
            // Assigned even when decoding gave no image, so a failed choice replaces the earlier
            // picture, and the callback runs in both cases.
            customImage_ = std::move(decoded.image);
            announceReady();
        });
}

namespace {

// A wallpaper style counts only while its own effect is switched on.
bool wallpaperShown(const Preferences& p) {
    return (p.focusModeEnabled && p.backgroundMode == BackgroundMode::wallpaper) ||
           (p.desktopCoverEnabled && p.coverStyle == CoverStyle::wallpaper);
}

} // namespace

// One part per display, such as "1:/a.png:12.5/2048/77:3n", joined by "|". The order of the
// screens matters: the same displays listed differently count as a change.
std::string BackgroundImages::signature(std::span<const ScreenInfo> screens) {
    std::string signature;
    for (const auto& screen : screens) {
        const auto path = services_.wallpaper.desktopImagePath(screen).value_or("");
        if (!signature.empty()) {
            signature += "|";
        }
        signature += std::to_string(screen.displayID) + ":" + path + ":" + modificationStamp(path) +
                     ":" + optionsText(services_.wallpaper.desktopImageOptions(screen));
    }
    return signature;
}

bool BackgroundImages::pollWallpaper(const Preferences& p, std::span<const ScreenInfo> screens) {
    // While no wallpaper is shown, no file is examined and the old signature stays, so a change
    // made meanwhile is noticed at the first poll after it is shown again.
    if (!wallpaperShown(p)) {
        return false;
    }
    auto fresh = signature(screens);
    if (fresh == wallpaperSignature_) {
        return false;
    }
    wallpaperSignature_ = std::move(fresh);
    clearCache();
    return true;
}

bool BackgroundImages::wallpaperAnnounced(const Preferences& p,
                                          std::span<const ScreenInfo> screens) {
    // The pictures changed even where the paths did not (the desktop's own pixels); taking the
    // signature now keeps the next poll from rendering the same change again.
    clearCache();
    // The cache is already outdated at this point, so a wallpaper switched on later is drawn anew
    // even though no render is asked for now.
    if (!wallpaperShown(p)) {
        return false;
    }
    wallpaperSignature_ = signature(screens);
    return true;
}

} // namespace lumenveil
