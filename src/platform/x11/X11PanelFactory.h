#pragma once

#include "platform/MainLoop.h"
#include "platform/PanelFactory.h"
#include "platform/x11/Atoms.h"
#include "platform/x11/CompositorWatch.h"
#include "platform/x11/PanelFades.h"
#include "platform/x11/PanelStacking.h"
#include "platform/x11/PictureSender.h"
#include "platform/x11/RootCoordinates.h"
#include "platform/x11/X11PanelState.h"
#include "platform/x11/Xcb.h"

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <xcb/xcb.h>

namespace lumenveil {

// Overlay panels as override-redirect ARGB windows that the X server draws: a background
// pixel for flat colours, a server-side pixmap for pictures (uploaded when the picture
// changes), the bounding shape for holes and rings, an empty input shape so every click goes
// through, and the compositor's opacity property for alpha and fades. Nothing is shown while
// no compositor runs.
class X11PanelFactory final : public PanelFactory {
public:
    // What the window list knows about the managed windows the panels are stacked among.
    struct Desktop {
        // The top-level frame of a listed window (none when unknown).
        std::function<xcb_window_t(std::uint32_t)> frameOf;
        // The desktop-type window's frame, or none.
        std::function<xcb_window_t()> desktopFrame;
        // The frames of every managed window (the root's children the window manager made).
        std::function<std::unordered_set<xcb_window_t>()> managedFrames;
        // The main display's refresh rate in hertz (0 when unknown): fades step at it.
        std::function<double()> refreshRate;
        // Where the primary display lies in the root: panels are placed in screen
        // coordinates and shown in root ones.
        std::function<RootCoordinates()> rootCoordinates;
    };

    X11PanelFactory(xcb_connection_t* connection, xcb_window_t root, const xcb::Atoms& atoms,
                    MainLoop& loop, CompositorWatch& compositor, BackgroundWork& work,
                    Desktop desktop);
    ~X11PanelFactory() override;

    std::unique_ptr<Panel> createPanel(PanelKind kind, const Rect& frame,
                                       double backingScale) override;
    std::unique_ptr<HudPanel> createHudPanel() override;
    std::unordered_set<std::uint32_t> ownPanelNumbers() const override;

    // Feed every event of the connection here: windows mapped or raised above the panels
    // make them restack.
    void handleEvent(const xcb_generic_event_t* event);

    // Internal, for the panels.
    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return root_; }
    xcb_visualid_t visual() const { return visual_; }
    xcb_colormap_t colormap() const { return colormap_; }
    const xcb::Atoms& atoms() const { return atoms_; }
    MainLoop& loop() const { return loop_; }
    bool compositing() const { return compositor_.available(); }
    Rect toRoot(const Rect& screenRect) const;
    void scheduleRestack();
    // Shows a panel: stacked in place while still unmapped (a new window appears on top of
    // everything, and a bottom panel there would darken the whole screen for a frame), or
    // handed to the window manager where it keeps bottom panels.
    void mapPanel(X11PanelState& state);
    // One flush per turn of the loop for everything the panels asked of the server.
    void requestFlush();
    PanelFades& fades() { return fades_; }
    PictureSender& pictures() { return pictures_; }
    void remove(const X11PanelState* state);
    std::uint64_t nextSerial() { return ++serial_; }

private:
    // Runs the work once on a later turn of the loop, however often it was asked for meanwhile.
    void postOnce(bool& posted, void (X11PanelFactory::*work)());
    void flush();
    void restack();
    void compositorChanged();
    bool paintsUnmanagedOnTop();
    void setManaged(X11PanelState& state, bool managed);
    void raiseOverDesktop(const stacking::Scene& scene,
                          const std::vector<xcb_window_t>& managedPanels);
    // Where unmanaged windows are painted on top: the panels over a window learn which
    // windows stacked above that one cover them.
    void updateCovers(const stacking::Scene& scene,
                      const std::vector<std::pair<std::shared_ptr<X11PanelState>, xcb_window_t>>&
                          panelsOverWindows);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    MainLoop& loop_;
    CompositorWatch& compositor_;
    Desktop desktop_;
    const xcb::Atoms& atoms_;
    PanelFades fades_;
    PictureSender pictures_;
    xcb_visualid_t visual_ = 0;
    xcb_colormap_t colormap_ = 0;
    std::vector<std::weak_ptr<X11PanelState>> panels_;
    Registration compositorObservation_;
    // Each top-level window's sibling below it, as its last ConfigureNotify said.
    std::unordered_map<xcb_window_t, xcb_window_t> siblings_;
    // Read from the running window manager's name, again once another one replaces it.
    std::optional<bool> paintsUnmanagedOnTop_;
    // The windows that cover some panel over a window: their moves change its cut.
    std::unordered_set<xcb_window_t> covering_;
    bool restackPosted_ = false;
    bool flushPosted_ = false;
    std::uint64_t serial_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lumenveil
