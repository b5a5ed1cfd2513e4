#pragma once

#include "platform/Platform.h"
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
#include "platform/wayland/common/WaylandDisplay.h"
#include "platform/wayland/common/WaylandInput.h"
#include "platform/wayland/common/WaylandScreens.h"
#include "platform/wayland/layer/LayerPanel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lumenveil {

// What every Wayland compositor's platform shares: Qt (on its Wayland platform) for the
// program's own windows, pictures and URLs, the program's own Wayland connection with the
// outputs and the layer-shell panels. Each compositor adds its windows, shortcuts, keyboard
// layout and wallpaper.
struct WaylandCommon {
    // `pointerCentre`: in the layout, the middle of the display the compositor says a person
    // works on (see WaylandScreens), when it says.
    // `windowsAbove`: what the compositor shows over a window, for the border (see
    // LayerPanelFactory).
    // Who draws the panels: our layer-shell surfaces, or the compositor itself (GNOME Shell's
    // extension), where no layer-shell panel is made at all.
    enum class Panels { layerShell, compositorsOwn };
    // `drawing`: how the layer-shell panels are drawn (see LayerPanelFactory).
    WaylandCommon(std::string releasePage, std::function<std::optional<Point>()> pointerCentre,
                  LayerPanelFactory::WindowsAbove windowsAbove = nullptr,
                  Panels drawn = Panels::layerShell, LayerPanelDrawing drawing = {});
    ~WaylandCommon();
    WaylandCommon(const WaylandCommon&) = delete;
    WaylandCommon& operator=(const WaylandCommon&) = delete;

    // Where the primary output's corner lies in the layout (the window list's origin).
    Point primaryCorner() const;
    // The centre in the layout of the frontmost window, while an application has the focus:
    // for a compositor whose list puts the focused window in front (sway's).
    std::optional<Point> focusCentre(WindowServer& windows, Workspace& workspace) const;
    // The connector name of the output a display is; "" when unknown.
    std::string outputName(const ScreenInfo& screen) const;

    // `panels`: where the compositor draws them itself; none: the layer-shell panels.
    Platform platform(WindowServer& windows, Workspace& workspace, Wallpaper& wallpaper,
                      HotkeyService& hotkeys, KeyboardLayout& keyboardLayout,
                      PanelFactory* panels = nullptr);

    QtMainLoop loop;
    QtApplication application;
    LinuxSystemVersion systemVersion;
    // Null when no compositor answers; everything below it is made only with it.
    std::unique_ptr<WaylandDisplay> display;
    std::unique_ptr<WaylandScreens> screens;
    WaylandInput input;
    std::unique_ptr<TimerDisplayLinks> displayLinks;
    QtImageCodec imageCodec;
    // After the codec, which its tasks use: it stops first.
    WorkerThread backgroundWork{loop};
    PathBookmarks bookmarks;
    QtAppearance appearance;
    QtUrlOpener urls;
    ReleasePageUpdater updater;
    // None where the compositor draws the panels.
    std::unique_ptr<LayerPanelFactory> panels;
};

} // namespace lumenveil
