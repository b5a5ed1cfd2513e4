#pragma once

#include "overlay/SurfacePanel.h"
#include "prefs/Preferences.h"

namespace lumenveil {

// The models of the four full-display overlay panels, one per surface and display. Each
// "...Window" here is one of our panels, never a client window; the platform's panel does the
// drawing.

// Cover desktop: the cover colour, or a stretched picture over it, just above the desktop.
class DesktopCoverWindow final : public SurfacePanel {
public:
    static std::shared_ptr<DesktopCoverWindow> create(PanelFactory& factory,
                                                      const ScreenInfo& screen);
    void update(const ScreenInfo& screen, const Color& coverColor,
                std::shared_ptr<const Image> coverImage, const Preferences& prefs);
    using SurfacePanel::SurfacePanel;
};

// Dim background: the dimming colour above the desktop icons, below every window.
class BackgroundDimWindow final : public SurfacePanel {
public:
    static std::shared_ptr<BackgroundDimWindow> create(PanelFactory& factory,
                                                       const ScreenInfo& screen);
    void update(const ScreenInfo& screen, const Color& dimColor);
    using SurfacePanel::SurfacePanel;
};

// Focus mode: the background colour, an optional picture and the dimming tint over every
// window, with holes around the sharp ones.
class DimOverlayWindow final : public SurfacePanel {
public:
    // The dimming colour is laid over the background at this alpha.
    static constexpr double kTintAlpha = 0.35;

    static std::shared_ptr<DimOverlayWindow> create(PanelFactory& factory,
                                                    const ScreenInfo& screen);
    void update(const ScreenInfo& screen, const Color& backgroundColor,
                std::shared_ptr<const Image> backgroundImage, const Color& dimColor,
                const Region& holes, bool dragIdle);
    using SurfacePanel::SurfacePanel;
};

// Blur background: frosted material over every window, with holes around the sharp ones.
class BlurOverlayWindow final : public SurfacePanel {
public:
    static std::shared_ptr<BlurOverlayWindow> create(PanelFactory& factory,
                                                     const ScreenInfo& screen);
    void update(const ScreenInfo& screen, const Region& holes, bool dragInProgress);
    using SurfacePanel::SurfacePanel;
};

// The levels the panels sit at.
namespace panellevel {
std::int64_t desktopCover(bool aboveIcons);
std::int64_t backgroundDim();
// Above every normal and floating window, below status windows such as the settings window.
std::int64_t overlay();
} // namespace panellevel

} // namespace lumenveil
