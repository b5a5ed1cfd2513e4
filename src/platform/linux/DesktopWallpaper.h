#pragma once

#include "platform/HandlerRegistry.h"
#include "platform/MainLoop.h"
#include "platform/Wallpaper.h"
#include "platform/linux/WallpaperSources.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace lumenveil {

// What one look for the desktop picture found.
struct FoundWallpaper {
    // Where it came from, for people: "GNOME settings", "~/.fehbg", "the root window's pixmap"...
    // Empty when nothing was found.
    std::string source;
    // The picture file and its layout; none for the root window's pixels.
    std::optional<WallpaperSetting> setting;
    // Changes whenever the picture does: the path with the file's identity and time, or the
    // root pixmap's number.
    std::string stamp;
    // The decoded file, or the whole root window's picture; none when it cannot be read.
    std::shared_ptr<const Image> picture;
    bool wholeRoot = false;
};

// Where a look searches, and how it reads; the program passes the real desktop, tests their own.
struct WallpaperEnvironment {
    std::string home;
    std::string configHome;
    // XDG_CURRENT_DESKTOP.
    std::string currentDesktop;
    std::function<std::optional<WallpaperSetting>(DesktopFamily)> familySettings;
    std::function<std::optional<std::uint32_t>()> rootPixmap;
    std::function<std::shared_ptr<const Image>(std::uint32_t)> readRootPixmap;
    std::function<std::shared_ptr<const Image>(const Bytes&)> decode;
};

// The setting the running desktop keeps: its own settings first (GNOME family, XFCE, Plasma),
// then the files the common setters leave (~/.fehbg, nitrogen). Reads small files only.
std::optional<std::pair<std::string, WallpaperSetting>>
findWallpaperSetting(const WallpaperEnvironment& environment);

// One whole look: the setting, else the root window's pixels. With `readPixels` the picture is
// read and decoded too, when the stamp differs from the previous look's or `force` is set.
FoundWallpaper lookForWallpaper(const WallpaperEnvironment& environment,
                                const FoundWallpaper& previous, bool force, bool readPixels = true);

// The desktop picture, looked for on a worker thread every two seconds and whenever the root
// picture changes; the main loop only ever reads what the worker last found, and hears of a
// change through observeChanges.
class DesktopWallpaper final : public Wallpaper {
public:
    // The display's rectangle in root coordinates, to cut it out of the root window's picture.
    using RootRect = std::function<Rect(const ScreenInfo&)>;

    DesktopWallpaper(MainLoop& loop, WallpaperEnvironment environment, RootRect rootRect);
    ~DesktopWallpaper() override;
    DesktopWallpaper(const DesktopWallpaper&) = delete;
    DesktopWallpaper& operator=(const DesktopWallpaper&) = delete;

    std::optional<std::string> desktopImagePath(const ScreenInfo& screen) override;
    std::optional<WallpaperOptions> desktopImageOptions(const ScreenInfo& screen) override;
    std::optional<std::shared_ptr<const Image>> desktopPicture(const ScreenInfo& screen) override;
    Registration observeChanges(std::function<void()> handler) override;

    // Looks again at once, reading the picture even if its stamp is unchanged.
    void lookAgain();
    // Where the current picture came from ("" when none was found).
    std::string source();

    // The real desktop's wallpaper settings: this process's variables and GIO. An X11 session
    // adds its root window's picture (which shows nothing in a Wayland session).
    static WallpaperEnvironment settingsEnvironment();

private:
    void run();
    void takeFound();
    // The first look runs before anything is asked, but the very first question may come
    // sooner; it waits (briefly) for that look.
    void awaitFirstLook();

    MainLoop& loop_;
    WallpaperEnvironment environment_;
    RootRect rootRect_;
    HandlerRegistry<std::function<void()>> observers_;
    Registration wakeWatch_;
    int wakeFd_ = -1;

    // Main thread only.
    FoundWallpaper current_;
    bool hasCurrent_ = false;
    bool picturesAsked_ = false;
    std::map<std::uint32_t, std::pair<Rect, std::shared_ptr<const Image>>> crops_;

    // Shared with the worker.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<FoundWallpaper> published_;
    bool lookedOnce_ = false;
    bool forced_ = false;
    bool picturesWanted_ = false;
    std::uint64_t looks_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace lumenveil
