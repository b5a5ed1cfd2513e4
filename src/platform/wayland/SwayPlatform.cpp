#include "platform/wayland/SwayPlatform.h"

#include "platform/qt/HudPicture.h"
#include "platform/qt/LinuxSystemVersion.h"
#include "platform/qt/PathBookmarks.h"
#include "platform/qt/QtAppearance.h"
#include "platform/qt/QtApplication.h"
#include "platform/qt/QtImageCodec.h"
#include "platform/qt/QtMainLoop.h"
#include "platform/qt/QtUrlOpener.h"
#include "platform/qt/ReleasePageUpdater.h"
#include "platform/qt/TimerDisplayLinks.h"
#include "platform/qt/WorkerThread.h"
#include "platform/wayland/LayerPanel.h"
#include "platform/wayland/SwayConnection.h"
#include "platform/wayland/SwayHotkeys.h"
#include "platform/wayland/SwayKeyboardLayout.h"
#include "platform/wayland/SwayWallpaper.h"
#include "platform/wayland/SwayWindowList.h"
#include "platform/wayland/WaylandDisplay.h"
#include "platform/wayland/WaylandInput.h"
#include "platform/wayland/WaylandScreens.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace lumenveil {
struct SwayPlatform::Services {
    explicit Services(Options o)
        : options(std::move(o))
        , display(WaylandDisplay::connect(loop))
        , windows(loop, options.swaySocket, [this] { return primaryCorner(); })
        , updater(urls, options.releasePage) {
        if (!display) {
            return;
        }
        screens = std::make_unique<WaylandScreens>(*display, [this] { return focusCentre(); });
        displayLinks = std::make_unique<TimerDisplayLinks>(loop, [] { return 60.0; });
        panels = std::make_unique<LayerPanelFactory>(
            *display, [this] { return screens->coordinates(); }, &hudPicture);
        // Without sway's news the holes would stay where windows were: nothing shows until
        // it answers again.
        windows.setConnectionHandler([this](bool connected) {
            panels->setSuspended(!connected);
            if (!connected) {
                std::fprintf(stderr, "lumenveil: sway's IPC socket closed; the overlays hide "
                                     "until it answers again\n");
            }
        });
    }

    ~Services() {
        // Tasks and timers still queued may hold panels; they go while the factory lives.
        loop.discardPending();
    }

    // The focused window's centre in the layout, for the display a person works on.
    std::optional<Point> focusCentre() {
        const auto list = windows.onScreenWindows();
        if (!list || list->empty() || !windows.frontmostApplicationPID()) {
            return std::nullopt;
        }
        const Rect frame = list->front().bounds;
        const Point origin = primaryCorner();
        return Point{origin.x + frame.x + frame.width / 2, origin.y + frame.y + frame.height / 2};
    }

    // The connector name of the output a display is.
    std::string outputName(const ScreenInfo& screen) const {
        if (display) {
            for (const WaylandOutput* output : display->outputs()) {
                if (output->globalName == screen.displayID) {
                    return output->name;
                }
            }
        }
        return "";
    }

    // Where the window list's origin lies in the layout.
    Point primaryCorner() const {
        if (!screens) {
            return Point{};
        }
        const Rect primary = screens->coordinates().primary;
        return Point{primary.x, primary.y};
    }

    Options options;
    QtMainLoop loop;
    QtApplication application;
    LinuxSystemVersion systemVersion;
    std::unique_ptr<WaylandDisplay> display;
    std::unique_ptr<WaylandScreens> screens;
    SwayWindowList windows;
    WaylandInput input;
    SwayKeyboardLayout keyboardLayout{loop, options.swaySocket};
    SwayHotkeys hotkeys{loop, options.swaySocket, &keyboardLayout};
    std::unique_ptr<TimerDisplayLinks> displayLinks;
    SwayWallpaper wallpaper{loop, options.swaySocket,
                            [this](const ScreenInfo& screen) { return outputName(screen); }};
    QtImageCodec imageCodec;
    // After the codec, which its tasks use: it stops first.
    WorkerThread backgroundWork{loop};
    PathBookmarks bookmarks;
    QtAppearance appearance;
    QtUrlOpener urls;
    ReleasePageUpdater updater;
    std::unique_ptr<LayerPanelFactory> panels;
};

SwayPlatform::SwayPlatform(Options options) {
    if (!sway::Connection::open(options.swaySocket)) {
        return;
    }
    auto services = std::make_unique<Services>(std::move(options));
    if (services->display) {
        services_ = std::move(services);
    }
}

// Defaulted here, where Services is a complete type that unique_ptr can delete.
SwayPlatform::~SwayPlatform() = default;

bool SwayPlatform::isAvailable() const {
    return services_ != nullptr;
}

std::vector<std::string> SwayPlatform::missing() const {
    return services_->display->missing();
}

UrlOpener& SwayPlatform::urlOpener() {
    return services_->urls;
}

// Uses a connection of its own for the one question, closed on return.
std::string SwayPlatform::compositorVersion() {
    auto connection = sway::Connection::open(services_->options.swaySocket);
    const auto reply = connection ? connection->request(sway::Request::getVersion) : std::nullopt;
    const auto version = reply ? nlohmann::json::parse(*reply, nullptr, false) : nlohmann::json();
    return version.is_object() ? version.value("human_readable", std::string()) : std::string();
}

Platform SwayPlatform::platform() {
    Services& s = *services_;
    return Platform{s.loop,    s.application,    s.systemVersion, s.updater,    s.windows,
                    s.windows, *s.screens,       *s.screens,      s.input,      *s.displayLinks,
                    *s.panels, s.appearance,     s.wallpaper,     s.imageCodec, s.bookmarks,
                    s.hotkeys, s.keyboardLayout, s.input,         s.input,      s.backgroundWork};
}

} // namespace lumenveil
