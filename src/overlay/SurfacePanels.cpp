/*
 * Builds the four full-display panels and turns colours, pictures and preferences into what each
 * one shows. Each create goes through makePanel, which sets the starting level. Each update sends
 * the frame, then a PanelContent built from scratch, which the base class compares with the last
 * one sent. The focus and blur overlays finish with a mask that leaves the holes uncovered.
 */
#include "overlay/SurfacePanels.h"

#include "overlay/SharpWindows.h"
#include "platform/WindowServer.h"

namespace lumenveil {
namespace {

// Replaces the alpha rather than scaling it: a colour at 0.5 given 1.0 comes out at 1.0.
Color withAlpha(Color color, double alpha) {
    color.alpha = alpha;
    return color;
}

template <class T>
std::shared_ptr<T> makePanel(PanelFactory& factory, PanelKind kind, const ScreenInfo& screen,
                             std::int64_t level) {
    auto panel = factory.createPanel(kind, screen.frame, screen.backingScale);
    panel->setLevel(level);
    return std::shared_ptr<T>(new T(std::move(panel)));
}

} // namespace

namespace panellevel {
std::int64_t desktopCover(bool aboveIcons) {
    return (aboveIcons ? windowlevel::desktopIcon : windowlevel::desktop) + 1;
}
// One above the cover's higher level, desktopIcon + 1, so the dimming lies over the cover even
// when that sits above the icons.
std::int64_t backgroundDim() {
    return windowlevel::desktopIcon + 2;
}
std::int64_t overlay() {
    return windowlevel::status - 1;
}
} // namespace panellevel

std::shared_ptr<DesktopCoverWindow> DesktopCoverWindow::create(PanelFactory& factory,
                                                               const ScreenInfo& screen) {
    // The preferences are not known here, so false is a starting value; the first update sets the
    // level they ask for.
    return makePanel<DesktopCoverWindow>(factory, PanelKind::desktopCover, screen,
                                         panellevel::desktopCover(false));
}

void DesktopCoverWindow::update(const ScreenInfo& screen, const Color& coverColor,
                                std::shared_ptr<const Image> coverImage, const Preferences& prefs) {
    applyFrame(screen, true);
    panel_->setLevel(panellevel::desktopCover(prefs.coverAboveIcons));
    PanelContent content;
    content.background = coverColor;
    content.imageScaling = ImageScaling::stretch;
    if (prefs.coverStyle != CoverStyle::solid) {
        // Tested before the next line moves the pointer away, since a moved-from shared_ptr is
        // null.
        content.opaque = coverImage != nullptr;
        content.image = std::move(coverImage);
    } else {
        // A plain colour at alpha 0.8 is not opaque, as what lies beneath must show through.
        content.opaque = coverColor.alpha >= 1;
    }
    applyContent(content);
}

std::shared_ptr<BackgroundDimWindow> BackgroundDimWindow::create(PanelFactory& factory,
                                                                 const ScreenInfo& screen) {
    return makePanel<BackgroundDimWindow>(factory, PanelKind::backgroundDim, screen,
                                          panellevel::backgroundDim());
}

void BackgroundDimWindow::update(const ScreenInfo& screen, const Color& dimColor) {
    applyFrame(screen, true);
    PanelContent content;
    // The colour's own alpha is dropped, so the strength of the dimming rests on the panel's
    // alpha, which the fades drive.
    content.background = withAlpha(dimColor, 1.0);
    applyContent(content);
}

std::shared_ptr<DimOverlayWindow> DimOverlayWindow::create(PanelFactory& factory,
                                                           const ScreenInfo& screen) {
    return makePanel<DimOverlayWindow>(factory, PanelKind::focus, screen, panellevel::overlay());
}

void DimOverlayWindow::update(const ScreenInfo& screen, const Color& backgroundColor,
                              std::shared_ptr<const Image> backgroundImage, const Color& dimColor,
                              const Region& holes, bool dragIdle) {
    applyFrame(screen, dragIdle);
    PanelContent content;
    content.background = withAlpha(backgroundColor, 1.0);
    content.image = std::move(backgroundImage);
    content.imageScaling = ImageScaling::aspectFill;
    // The top layer, over colour and picture: a black tint at 0.35 leaves white at 0.65 of its
    // brightness.
    content.tint = withAlpha(dimColor, kTintAlpha);
    applyContent(content);
    // The mask names what stays visible, so the holes are subtracted from the whole panel. They
    // must already be in panel device pixels with a top-left origin, as setMask expects. Without
    // holes the mask covers everything.
    applyMask(panelBounds(screen) - holes);
}

std::shared_ptr<BlurOverlayWindow> BlurOverlayWindow::create(PanelFactory& factory,
                                                             const ScreenInfo& screen) {
    return makePanel<BlurOverlayWindow>(factory, PanelKind::blurBackground, screen,
                                        panellevel::overlay());
}

void BlurOverlayWindow::update(const ScreenInfo& screen, const Region& holes, bool dragInProgress) {
    // This flag has the opposite sense to the focus overlay's dragIdle, hence the negation: during
    // a drag, display is false and the redraw may be skipped.
    applyFrame(screen, !dragInProgress);
    PanelContent content;
    content.blurMaterial = true;
    applyContent(content);
    applyMask(panelBounds(screen) - holes);
}

} // namespace lumenveil
