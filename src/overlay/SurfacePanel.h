#pragma once

#include "platform/PanelFactory.h"
#include "platform/Screens.h"

#include <cstdint>
#include <memory>

namespace lumenveil {

// A panel covering one display, with the fade bookkeeping every surface shares: each fade
// bumps the generation, so the completion of a superseded fade does nothing.
class SurfacePanel : public std::enable_shared_from_this<SurfacePanel> {
public:
    explicit SurfacePanel(std::unique_ptr<Panel> panel);
    virtual ~SurfacePanel();
    SurfacePanel(const SurfacePanel&) = delete;
    SurfacePanel& operator=(const SurfacePanel&) = delete;

    // Animates to the target; a target above 0 shows the panel first. With orderOutWhenDone,
    // the panel leaves the screen when this fade (still the latest) ends at nothing.
    void fadeTo(double target, Seconds duration, bool orderOutWhenDone);
    // For a panel leaving its surface: fades to nothing and orders out, without showing it.
    void fadeOutRemoved(Seconds duration);

    Panel& panel() { return *panel_; }
    const Panel& panel() const { return *panel_; }
    std::int64_t fadeGeneration() const { return fadeGeneration_; }
    // The holes each window's taking the focus would bring, for a platform that moves them
    // itself at a focus change.
    void applyHolesAtFocus(const ScreenInfo& screen, std::vector<FocusMask> holes);
    double fadeTarget() const { return fadeTarget_; }

protected:
    // Hand the platform only what changed: an unchanged mask or picture costs nothing.
    void applyContent(const PanelContent& content);
    void applyMask(Region visible);
    void applyFrame(const ScreenInfo& screen, bool display);

    std::unique_ptr<Panel> panel_;

private:
    void startAnimation(double target, Seconds duration, bool orderOutWhenDone,
                        std::int64_t generation);

    std::int64_t fadeGeneration_ = 0;
    double fadeTarget_ = 0;
    std::optional<PanelContent> content_;
    std::optional<Region> mask_;
    std::vector<FocusMask> focusMasks_;
};

} // namespace lumenveil
