#include "platform/x11/X11Platform.h"

#include "platform/linux/DesktopWallpaper.h"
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
#include "platform/x11/CompositorWatch.h"
#include "platform/x11/QtScreens.h"
#include "platform/x11/RootPicture.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11EventFilter.h"
#include "platform/x11/X11HotkeyService.h"
#include "platform/x11/X11InputMonitors.h"
#include "platform/x11/X11KeyboardLayout.h"
#include "platform/x11/X11PanelFactory.h"
#include "platform/x11/X11WindowList.h"
#include "platform/x11/X11Workspace.h"
#include "platform/x11/XcbEventPump.h"

#include <cstdlib>
#include <unistd.h>

namespace lumenveil {
namespace {

// The screen number the program's DISPLAY names (":0.1" is screen 1).
int screenNumber() {
    const char* display = std::getenv("DISPLAY");
    const std::string name = display ? display : "";
    const auto colon = name.rfind(':');
    const auto dot = name.find('.', colon == std::string::npos ? 0 : colon);
    return dot == std::string::npos ? 0 : std::atoi(name.c_str() + dot + 1);
}

// The desktop's settings and, where they name none, the picture on the root window.
WallpaperEnvironment withRootPicture(WallpaperEnvironment environment) {
    // One reader for the worker's whole life; only the worker calls these.
    auto root = std::make_shared<RootPicture>();
    environment.rootPixmap = [root] { return root->currentPixmap(); };
    environment.readRootPixmap = [root](std::uint32_t pixmap) { return root->read(pixmap); };
    return environment;
}

} // namespace

struct X11Platform::Services {
    explicit Services(Options o)
        : options(std::move(o))
        , connection(X11EventFilter::connection())
        , root(X11EventFilter::root())
        , atoms(xcb::Atoms::intern(connection))
        , screens(connection, [this] { return windows.activeWindowCentre(); })
        , windowEvents(XcbEventPump::connect(loop))
        , desktop(windowEvents ? windowEvents->connection() : connection, root)
        , windows(windowEvents ? windowEvents->connection() : connection, desktop, atoms, loop,
                  [] { return QtScreens::rootCoordinates(); })
        , workspace(windows)
        , keyboardLayout(connection)
        , input(connection, root, keyboardLayout.keycodeForKeysym("XF86Fn"))
        , trust([this] { return keyboardLayout.keycodeForKeysym("XF86Fn").has_value(); })
        , hotkeys(connection, root, loop)
        , displayLinks(loop, QtScreens::primaryRefreshRate)
        , wallpaper(loop, withRootPicture(DesktopWallpaper::settingsEnvironment()),
                    [](const ScreenInfo& screen) {
                        return QtScreens::rootCoordinates().fromScreens(screen.frame);
                    })
        , updater(urls, options.releasePage)
        , compositor(connection, root, screenNumber())
        , panels(
              connection, atoms, loop, compositor, backgroundWork, desktop, windows,
              QtScreens::primaryRefreshRate, [] { return QtScreens::rootCoordinates(); },
              options.warn) {
        // Root changes the panels and the wallpaper watch read, whether or not windows are.
        xcb::addEventMask(connection, root, XCB_EVENT_MASK_PROPERTY_CHANGE);
        xcb_flush(connection);
        if (windowEvents) {
            windowEvents->setHandler([this](const xcb_generic_event_t* event) {
                desktop.handleEvent(event);
                windows.handleEvent(event);
                // The other windows' moves and raises: the panels stay where they belong.
                panels.handleEvent(event);
            });
            windows.setAfterRead([this] { windowEvents->handleQueuedSoon(); });
        }
        subscription = filter.subscribe([this](const xcb_generic_event_t* event) {
            if (!windowEvents) {
                // Without a second connection the list shares Qt's, at the cost of the event
                // choice on Qt's own windows.
                desktop.handleEvent(event);
                windows.handleEvent(event);
            }
            keyboardLayout.handleEvent(event);
            input.handleEvent(event);
            hotkeys.handleEvent(event);
            compositor.handleEvent(event);
            panels.handleEvent(event);
            if (RootPicture::announcesNewPicture(event, atoms.xrootpmapId, atoms.esetrootPmapId)) {
                wallpaper.lookAgain();
            }
        });
        // XKB clients hear of a new keymap through XKB rather than a core MappingNotify.
        keymapObservation =
            keyboardLayout.observeChanges([this] { hotkeys.refreshModifierMapping(); });
        reportCompositor();
        compositorObservation = compositor.observe([this] { reportCompositor(); });
    }

    ~Services() {
        // Tasks and timers still queued may hold panels; they go while the factory lives.
        loop.discardPending();
    }

    void reportCompositor() {
        if (!compositor.available() && options.warn) {
            options.warn("lumenveil: no compositing manager is running, so no overlay is shown "
                         "(start one, such as picom, and the overlays appear)");
        }
    }

    Options options;
    xcb_connection_t* connection;
    xcb_window_t root;
    xcb::Atoms atoms;
    QtMainLoop loop;
    QtApplication application;
    LinuxSystemVersion systemVersion;
    X11EventFilter filter;
    QtScreens screens;
    // The window list's own connection: it selects and drops other windows' events as
    // tracking starts and stops, which Qt's connection must not see.
    std::unique_ptr<XcbEventPump> windowEvents;
    // The stacking and our own panels, kept from the window list's connection.
    X11Desktop desktop;
    X11WindowList windows;
    X11Workspace workspace;
    X11KeyboardLayout keyboardLayout;
    X11InputMonitors input;
    X11AccessibilityTrust trust;
    X11HotkeyService hotkeys;
    TimerDisplayLinks displayLinks;
    DesktopWallpaper wallpaper;
    QtImageCodec imageCodec;
    // After the codec, which its tasks use: it stops first.
    WorkerThread backgroundWork{loop};
    PathBookmarks bookmarks;
    QtAppearance appearance;
    QtUrlOpener urls;
    ReleasePageUpdater updater;
    CompositorWatch compositor;
    X11PanelFactory panels;
    Registration subscription;
    Registration compositorObservation;
    Registration keymapObservation;
};

X11Platform::X11Platform(Options options) {
    if (X11EventFilter::connection()) {
        services_ = std::make_unique<Services>(std::move(options));
    }
}

X11Platform::~X11Platform() = default;

bool X11Platform::isAvailable() const {
    return services_ != nullptr;
}

UrlOpener& X11Platform::urlOpener() {
    return services_->urls;
}

std::string X11Platform::wallpaperSource() {
    return services_->wallpaper.source();
}

bool X11Platform::compositorRunning() const {
    return services_->compositor.available();
}

Platform X11Platform::platform() {
    Services& s = *services_;
    return Platform{s.loop,      s.application,    s.systemVersion, s.updater,    s.windows,
                    s.workspace, s.screens,        s.screens,       s.input,      s.displayLinks,
                    s.panels,    s.appearance,     s.wallpaper,     s.imageCodec, s.bookmarks,
                    s.hotkeys,   s.keyboardLayout, s.input,         s.trust,      s.backgroundWork};
}

} // namespace lumenveil
