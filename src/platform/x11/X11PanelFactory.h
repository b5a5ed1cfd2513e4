#pragma once

#include "platform/DesktopCoordinates.h"
#include "platform/MainLoop.h"
#include "platform/PanelFactory.h"
#include "platform/x11/Atoms.h"
#include "platform/x11/CompositorIntake.h"
#include "platform/x11/CompositorWatch.h"
#include "platform/x11/PanelFades.h"
#include "platform/x11/PanelStacking.h"
#include "platform/x11/PictureSender.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11PanelHost.h"
#include "platform/x11/X11PanelState.h"
#include "platform/x11/X11WindowList.h"
#include "platform/x11/Xcb.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <xcb/xcb.h>

namespace lumenveil {

// Overlay panels as override-redirect ARGB windows that the X server draws: a background
// pixel for flat colours, a server-side pixmap for pictures (uploaded when the picture
// changes), the bounding shape for holes and rings, an empty input shape so every click goes
// through, and the compositor's opacity property for alpha and fades. Nothing is shown while
// no compositor runs, nor at an opacity the compositor may not have been told.
class X11PanelFactory final : public PanelFactory, private X11PanelHost {
public:
    // The desktop model and the window list of the connection that watches the other windows;
    // the main display's refresh rate in hertz (0 when unknown), at which fades step; where
    // the primary display lies in the root (panels are placed in screen coordinates and shown
    // in root ones); what to tell the user when panels stay hidden.
    X11PanelFactory(xcb_connection_t* connection, const xcb::Atoms& atoms, MainLoop& loop,
                    CompositorWatch& compositor, BackgroundWork& work, X11Desktop& desktop,
                    X11WindowList& windows, std::function<double()> refreshRate,
                    std::function<DesktopCoordinates()> rootCoordinates,
                    std::function<void(const std::string&)> warn);
    ~X11PanelFactory() override;

    std::unique_ptr<Panel> createPanel(PanelKind kind, const Rect& frame,
                                       double backingScale) override;
    std::unique_ptr<HudPanel> createHudPanel() override;

    // Feed every event of both connections here, after the desktop model had it: windows
    // mapped or raised above the panels make them restack.
    void handleEvent(const xcb_generic_event_t* event);

private:
    const X11PanelTools& tools() const override { return tools_; }
    bool compositing() const override { return compositor_.available(); }
    bool mayMap(const X11PanelState& state) override;
    bool compositorMissesShapeChanges() override;
    Rect toRoot(const Rect& screenRect) const override;
    void windowMade(X11PanelState& state) override;
    void mapPanel(X11PanelState& state) override;
    void scheduleRestack() override;
    void requestFlush() override;
    std::uint64_t nextSerial() override { return ++serial_; }
    void panelGone(const X11PanelState& state) override;

    // Runs the work once on a later turn of the loop, however often it was asked for meanwhile.
    void postOnce(bool& posted, void (X11PanelFactory::*work)());
    void flush();
    void restack();
    void compositorChanged();
    const std::string& windowManagerName();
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
    X11Desktop& desktop_;
    X11WindowList& windows_;
    xcb_window_t root_;
    MainLoop& loop_;
    CompositorWatch& compositor_;
    std::function<DesktopCoordinates()> rootCoordinates_;
    const xcb::Atoms& atoms_;
    PanelFades fades_;
    PictureSender pictures_;
    CompositorIntake intake_;
    xcb_visualid_t visual_ = 0;
    xcb_colormap_t colormap_ = 0;
    X11PanelTools tools_;
    std::vector<std::weak_ptr<X11PanelState>> panels_;
    Registration compositorObservation_;
    // The desktop's count of other windows' restacks when the factory last looked.
    std::uint64_t restacksSeen_ = 0;
    // The running window manager's name, read again once another one replaces it.
    std::optional<std::string> windowManagerName_;
    // The windows that cover some panel over a window: their moves change its cut.
    std::unordered_set<xcb_window_t> covering_;
    bool restackPosted_ = false;
    bool flushPosted_ = false;
    std::uint64_t serial_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lumenveil
