#include "platform/wayland/common/WaylandCommon.h"

#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "platform/qt/HudPicture.h"

namespace lumenveil {

WaylandCommon::WaylandCommon(std::string releasePage,
                             std::function<std::optional<Point>()> pointerCentre,
                             LayerPanelFactory::WindowsAbove windowsAbove, Panels drawn,
                             LayerPanelDrawing drawing)
    : display(WaylandDisplay::connect(loop))
    , updater(urls, std::move(releasePage)) {
    if (!display) {
        return;
    }
    screens = std::make_unique<WaylandScreens>(*display, std::move(pointerCentre));
    displayLinks = std::make_unique<TimerDisplayLinks>(loop, [] { return 60.0; });
    if (drawn == Panels::compositorsOwn) {
        return;
    }
    panels = std::make_unique<LayerPanelFactory>(
        *display, [this] { return screens->coordinates(); }, &hudPicture, std::move(windowsAbove),
        drawing);
}

WaylandCommon::~WaylandCommon() {
    // Tasks and timers still queued may hold panels; they go while the factory lives.
    loop.discardPending();
}

Point WaylandCommon::primaryCorner() const {
    if (!screens) {
        return Point{};
    }
    const Rect primary = screens->coordinates().primary;
    return Point{primary.x, primary.y};
}

std::optional<Point> WaylandCommon::focusCentre(WindowServer& windows, Workspace& workspace) const {
    const auto list = windows.onScreenWindows();
    if (!list || list->empty() || !workspace.frontmostApplicationPID()) {
        return std::nullopt;
    }
    const Rect frame = list->front().bounds;
    const Point origin = primaryCorner();
    return Point{origin.x + frame.x + frame.width / 2, origin.y + frame.y + frame.height / 2};
}

std::string WaylandCommon::outputName(const ScreenInfo& screen) const {
    if (display) {
        for (const WaylandOutput* output : display->outputs()) {
            if (output->globalName == screen.displayID) {
                return output->name;
            }
        }
    }
    return "";
}

Platform WaylandCommon::platform(WindowServer& windows, Workspace& workspace, Wallpaper& wallpaper,
                                 HotkeyService& hotkeys, KeyboardLayout& keyboardLayout,
                                 PanelFactory* ownPanels) {
    PanelFactory& drawn = ownPanels ? *ownPanels : *panels;
    return Platform{loop,      application,    systemVersion, updater,    windows,
                    workspace, *screens,       *screens,      input,      *displayLinks,
                    drawn,     appearance,     wallpaper,     imageCodec, bookmarks,
                    hotkeys,   keyboardLayout, input,         input,      backgroundWork};
}

} // namespace lumenveil
