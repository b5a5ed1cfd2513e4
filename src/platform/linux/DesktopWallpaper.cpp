#include "platform/linux/DesktopWallpaper.h"

#include "platform/linux/GioWallpaperSettings.h"
#include "platform/qt/QtImageCodec.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lumenveil {
namespace {

// How often the worker looks again without being told to.
constexpr auto kLookInterval = std::chrono::seconds(2);
// How long a first question waits for the first look.
constexpr auto kFirstLookWait = std::chrono::seconds(2);
// Settings files are small; anything larger is not what we look for.
constexpr off_t kMaximumSettingsBytes = 1 << 20;
// Pictures larger than this are not desktop pictures.
constexpr off_t kMaximumPictureBytes = 256 << 20;

// A regular file's bytes, up to a limit. Non-blocking, so a FIFO named by a setting cannot
// stall the worker; anything but a regular file is refused.
std::optional<Bytes> readRegularFile(const std::string& path, off_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    std::optional<Bytes> result;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= limit) {
        Bytes bytes(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
        result = std::move(bytes);
    }
    ::close(fd);
    return result;
}

std::string readText(const std::string& path) {
    const auto bytes = readRegularFile(path, kMaximumSettingsBytes);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::string fileStamp(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return path + ":-";
    }
    return path + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec) + "/" + std::to_string(info.st_size) + "/" +
           std::to_string(info.st_ino);
}

std::string environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The display's part of the root window's picture, at the display's size; what lies outside
// the picture stays black.
std::shared_ptr<const Image> crop(const Image& whole, const Rect& area) {
    const int x = static_cast<int>(std::lround(area.x));
    const int y = static_cast<int>(std::lround(area.y));
    const int width = static_cast<int>(std::lround(area.width));
    const int height = static_cast<int>(std::lround(area.height));
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    auto image = std::make_shared<Image>();
    image->width = width;
    image->height = height;
    image->pixels.assign(static_cast<std::size_t>(width) * height, 0xFF000000u);
    const int left = std::max(x, 0);
    const int right = std::min(x + width, whole.width);
    for (int row = std::max(y, 0); row < std::min(y + height, whole.height) && left < right;
         ++row) {
        std::copy_n(whole.pixels.begin() + static_cast<std::ptrdiff_t>(row) * whole.width + left,
                    right - left,
                    image->pixels.begin() + static_cast<std::ptrdiff_t>(row - y) * width +
                        (left - x));
    }
    return image;
}

} // namespace

std::optional<std::pair<std::string, WallpaperSetting>>
findWallpaperSetting(const WallpaperEnvironment& environment) {
    using Found = std::pair<std::string, WallpaperSetting>;
    const auto family = desktopFamily(environment.currentDesktop);
    switch (family) {
    case DesktopFamily::gnome:
    case DesktopFamily::cinnamon:
    case DesktopFamily::mate:
        if (environment.familySettings) {
            if (auto setting = environment.familySettings(family)) {
                return Found{family == DesktopFamily::gnome      ? "GNOME settings"
                             : family == DesktopFamily::cinnamon ? "Cinnamon settings"
                                                                 : "MATE settings",
                             std::move(*setting)};
            }
        }
        break;
    case DesktopFamily::xfce:
        if (auto setting = parseXfceDesktop(readText(
                environment.configHome + "/xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml"))) {
            return Found{"XFCE settings", std::move(*setting)};
        }
        break;
    case DesktopFamily::plasma:
        if (auto setting = parsePlasmaAppletsrc(
                readText(environment.configHome + "/plasma-org.kde.plasma.desktop-appletsrc"))) {
            setting->path = resolvePlasmaPackage(setting->path);
            return Found{"Plasma settings", std::move(*setting)};
        }
        break;
    case DesktopFamily::other:
        break;
    }
    if (!environment.home.empty()) {
        if (auto setting = parseFehbg(readText(environment.home + "/.fehbg"))) {
            return Found{"~/.fehbg", std::move(*setting)};
        }
    }
    if (auto setting = parseNitrogen(readText(environment.configHome + "/nitrogen/bg-saved.cfg"))) {
        return Found{"nitrogen", std::move(*setting)};
    }
    return std::nullopt;
}

FoundWallpaper lookForWallpaper(const WallpaperEnvironment& environment,
                                const FoundWallpaper& previous, bool force, bool readPixels) {
    FoundWallpaper found;
    if (auto setting = findWallpaperSetting(environment)) {
        found.source = std::move(setting->first);
        found.setting = std::move(setting->second);
        found.stamp = fileStamp(found.setting->path);
        if (!readPixels) {
            return found;
        }
        if (!force && found.stamp == previous.stamp) {
            found.picture = previous.picture;
        } else if (const auto bytes = readRegularFile(found.setting->path, kMaximumPictureBytes);
                   bytes && environment.decode) {
            found.picture = environment.decode(*bytes);
        }
        return found;
    }
    const auto pixmap = environment.rootPixmap ? environment.rootPixmap() : std::nullopt;
    if (!pixmap) {
        return found;
    }
    found.source = "the root window's pixmap";
    found.stamp = "root:" + std::to_string(*pixmap);
    found.wholeRoot = true;
    if (!readPixels) {
        return found;
    }
    if (!force && found.stamp == previous.stamp) {
        found.picture = previous.picture;
    } else if (environment.readRootPixmap) {
        found.picture = environment.readRootPixmap(*pixmap);
    }
    return found;
}

DesktopWallpaper::DesktopWallpaper(MainLoop& loop, WallpaperEnvironment environment,
                                   RootRect rootRect)
    : loop_(loop)
    , environment_(std::move(environment))
    , rootRect_(std::move(rootRect))
    , wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wakeFd_ >= 0) {
        wakeWatch_ = loop_.watchReadable(wakeFd_, [this] {
            std::uint64_t count = 0;
            while (::read(wakeFd_, &count, sizeof count) > 0) {
            }
            takeFound();
        });
    }
    worker_ = std::thread([this] { run(); });
}

DesktopWallpaper::~DesktopWallpaper() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
    wakeWatch_.cancel();
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

void DesktopWallpaper::run() {
    FoundWallpaper last;
    bool force = true;
    bool wanted = false;
    for (;;) {
        FoundWallpaper found = lookForWallpaper(environment_, last, force, wanted);
        const bool changed = found.stamp != last.stamp || found.source != last.source ||
                             found.setting != last.setting || force;
        std::unique_lock lock(mutex_);
        ++looks_;
        if (changed || !lookedOnce_) {
            last = found;
            published_ = std::move(found);
            const std::uint64_t one = 1;
            if (wakeFd_ >= 0) {
                [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
            }
        }
        lookedOnce_ = true;
        wake_.notify_all();
        wake_.wait_for(lock, kLookInterval, [this] { return stopping_ || forced_; });
        if (stopping_) {
            return;
        }
        force = std::exchange(forced_, false);
        wanted = picturesWanted_;
    }
}

void DesktopWallpaper::awaitFirstLook() {
    if (hasCurrent_) {
        return;
    }
    {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, kFirstLookWait, [this] { return lookedOnce_; });
    }
    takeFound();
}

void DesktopWallpaper::takeFound() {
    std::optional<FoundWallpaper> found;
    {
        std::lock_guard lock(mutex_);
        found = std::exchange(published_, std::nullopt);
    }
    if (!found) {
        return;
    }
    const bool announce = hasCurrent_;
    current_ = std::move(*found);
    hasCurrent_ = true;
    crops_.clear();
    if (announce || current_.picture) {
        observers_.call();
    }
}

void DesktopWallpaper::lookAgain() {
    {
        std::lock_guard lock(mutex_);
        forced_ = true;
    }
    wake_.notify_all();
}

std::string DesktopWallpaper::source() {
    awaitFirstLook();
    return current_.source;
}

std::optional<std::string> DesktopWallpaper::desktopImagePath(const ScreenInfo&) {
    awaitFirstLook();
    return current_.setting ? std::optional<std::string>(current_.setting->path) : std::nullopt;
}

std::optional<WallpaperOptions> DesktopWallpaper::desktopImageOptions(const ScreenInfo&) {
    awaitFirstLook();
    if (current_.setting) {
        return current_.setting->options;
    }
    if (current_.wholeRoot) {
        // The root picture is already laid out: its display-sized cut fills the display.
        WallpaperOptions options;
        options.scaling = 1;
        return options;
    }
    return std::nullopt;
}

std::optional<std::shared_ptr<const Image>>
DesktopWallpaper::desktopPicture(const ScreenInfo& screen) {
    awaitFirstLook();
    if (!picturesAsked_) {
        // Pixels are read only once somebody shows them: a desktop picture can take tens of
        // megabytes that a user without a wallpaper effect should not pay for. The first
        // question waits (briefly) for them.
        picturesAsked_ = true;
        {
            std::unique_lock lock(mutex_);
            picturesWanted_ = true;
            forced_ = true;
            const auto seen = looks_;
            wake_.notify_all();
            wake_.wait_for(lock, kFirstLookWait, [&] { return looks_ > seen; });
        }
        takeFound();
    }
    if (!current_.wholeRoot || !current_.picture) {
        return current_.picture;
    }
    const Rect area =
        rootRect_ ? rootRect_(screen) : Rect{0, 0, screen.frame.width, screen.frame.height};
    auto& [cutArea, picture] = crops_[screen.displayID];
    if (!picture || cutArea != area) {
        cutArea = area;
        picture = crop(*current_.picture, area);
    }
    return picture;
}

Registration DesktopWallpaper::observeChanges(std::function<void()> handler) {
    return observers_.add(std::move(handler));
}

WallpaperEnvironment DesktopWallpaper::settingsEnvironment() {
    WallpaperEnvironment environment;
    environment.home = environmentVariable("HOME");
    const std::string config = environmentVariable("XDG_CONFIG_HOME");
    environment.configHome =
        !config.empty() && config.front() == '/' ? config : environment.home + "/.config";
    environment.currentDesktop = environmentVariable("XDG_CURRENT_DESKTOP");
    environment.familySettings = readGnomeFamilyWallpaper;
    environment.rootPixmap = [] { return std::optional<std::uint32_t>(); };
    environment.readRootPixmap = [](std::uint32_t) { return std::shared_ptr<const Image>(); };
    environment.decode = [](const Bytes& bytes) { return QtImageCodec().decode(bytes); };
    return environment;
}

} // namespace lumenveil
