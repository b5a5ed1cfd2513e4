#pragma once

#include "base/Easing.h"
#include "platform/PanelFactory.h"

#include <string>
#include <vector>

namespace lumenveil {

class FakeMainLoop;

// Everything a fake panel was told, kept after the panel is gone so tests can look back.
struct FakePanelState {
    PanelKind kind = PanelKind::focus;
    std::uint32_t number = 0;
    Rect frame;
    double backingScale = 1.0;
    bool lastDisplayFlag = true;
    std::int64_t level = 0;
    PanelContent content;
    std::optional<Region> mask;
    std::vector<FocusMask> focusMasks;
    bool visible = false;
    bool destroyed = false;
    std::optional<std::uint32_t> orderedAbove;
    // One line per call that changes what is seen: "orderFront", "orderOut", "alpha 0.45",
    // "animate 0.45 0.25".
    std::vector<std::string> history;

    // The animation in effect, evaluated on the fake clock.
    AlphaFade fade;
};

struct FakeHudState {
    std::string text;
    Point origin;
    bool visible = false;
    int showCount = 0;
};

// Panels on virtual time: an alpha animation moves along the ease-in-ease-out curve as the fake
// clock advances and posts its completion when it ends.
class FakePanelFactory final : public PanelFactory {
public:
    explicit FakePanelFactory(FakeMainLoop& loop)
        : loop_(loop) {}

    std::unique_ptr<Panel> createPanel(PanelKind kind, const Rect& frame,
                                       double backingScale) override;
    std::unique_ptr<HudPanel> createHudPanel() override;
    // The window numbers of every panel that still exists, fading ones included.
    std::unordered_set<std::uint32_t> ownPanelNumbers() const;

    const std::vector<std::shared_ptr<FakePanelState>>& allPanels() const { return panels_; }
    // The strength display, once one was made.
    std::shared_ptr<FakeHudState> hud;
    // The panels of a kind that still exist, in creation order.
    std::vector<std::shared_ptr<FakePanelState>> live(PanelKind kind) const;
    // The alpha a panel shows now.
    double alphaOf(const FakePanelState& state) const;
    bool movesHolesAtFocus() const override { return movesHoles; }
    // Whether the panels stand for a platform that moves the holes itself at a focus change.
    bool movesHoles = false;

private:
    FakeMainLoop& loop_;
    std::vector<std::shared_ptr<FakePanelState>> panels_;
    std::uint32_t nextNumber_ = 90001;
};

} // namespace lumenveil
