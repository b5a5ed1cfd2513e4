#include "platform/fake/FakePanelFactory.h"

#include "base/Easing.h"
#include "platform/fake/FakeMainLoop.h"

#include <cstdio>

namespace lumenveil {
namespace {

// A format with one placeholder ignores the second value. %g drops trailing zeros, so an alpha of
// 1.0 is recorded as "alpha 1"; text beyond 63 characters would be cut.
std::string formatted(const char* format, double a, double b = 0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

class FakePanel final : public Panel {
public:
    FakePanel(std::shared_ptr<FakePanelState> state, FakeMainLoop& loop)
        : state_(std::move(state))
        , loop_(loop) {}
    // Only marks the state, which the factory still holds; its lists of live panels skip marked
    // ones.
    ~FakePanel() override { state_->destroyed = true; }

    std::uint32_t windowNumber() const override { return state_->number; }
    void setFrame(const Rect& frame, double backingScale, bool display) override {
        state_->frame = frame;
        state_->backingScale = backingScale;
        state_->lastDisplayFlag = display;
    }
    void setLevel(std::int64_t level) override { state_->level = level; }
    void setContent(const PanelContent& content) override { state_->content = content; }
    void setMask(std::optional<Region> visible) override { state_->mask = std::move(visible); }
    void setFocusMasks(std::vector<FocusMask> masks) override {
        state_->focusMasks = std::move(masks);
    }

    double alpha() const override { return state_->fade.alphaAt(loop_.uptime()); }
    void setAlpha(double alpha) override {
        // Replaces a running fade at once, but completions already scheduled by animateAlpha still
        // run.
        state_->fade = AlphaFade::fixed(alpha);
        state_->history.push_back(formatted("alpha %g", alpha));
    }
    void animateAlpha(double target, Seconds duration, std::function<void()> completion) override {
        // Starts from the alpha at this moment, so a fade that interrupts another does not jump:
        // one caught at 0.3 on its way to 1 continues from 0.3.
        state_->fade = AlphaFade{alpha(), target, loop_.uptime(), duration};
        state_->history.push_back(formatted("animate %g %g", target, duration));
        // The completion runs on the loop once the animation's time is up, even when a newer
        // animation has taken over, as the platform's animation groups do.
        pending_.runAfter(duration, std::move(completion));
    }

    bool isVisible() const override { return state_->visible; }
    void orderFront() override {
        state_->visible = true;
        state_->history.push_back("orderFront");
    }
    void orderOut() override {
        state_->visible = false;
        state_->history.push_back("orderOut");
    }
    void orderAbove(std::uint32_t windowID) override {
        state_->visible = true;
        state_->orderedAbove = windowID;
        state_->history.push_back("orderAbove");
    }

private:
    std::shared_ptr<FakePanelState> state_;
    // Must stay declared before pending_, whose initialiser uses it.
    FakeMainLoop& loop_;
    // Completions keep running after the panel's owner let go of it, as on the platform.
    DelayedTasks pending_{loop_};
};

class FakeHudPanel final : public HudPanel {
public:
    explicit FakeHudPanel(std::shared_ptr<FakeHudState> state)
        : state_(std::move(state)) {}
    void setText(const std::string& text) override { state_->text = text; }
    void setOrigin(Point origin) override { state_->origin = origin; }
    void orderFront() override {
        state_->visible = true;
        // Counts each call, even when the panel is already visible.
        ++state_->showCount;
    }
    void orderOut() override { state_->visible = false; }
    bool isVisible() const override { return state_->visible; }

private:
    std::shared_ptr<FakeHudState> state_;
};

} // namespace

std::unique_ptr<HudPanel> FakePanelFactory::createHudPanel() {
    // The factory keeps only the newest panel's state; an earlier panel goes on writing to its
    // own.
    hud = std::make_shared<FakeHudState>();
    return std::make_unique<FakeHudPanel>(hud);
}

std::unique_ptr<Panel> FakePanelFactory::createPanel(PanelKind kind, const Rect& frame,
                                                     double backingScale) {
    auto state = std::make_shared<FakePanelState>();
    state->kind = kind;
    state->number = nextNumber_++;
    state->frame = frame;
    state->backingScale = backingScale;
    // Border and lift panels start opaque; the other kinds start at 0 and need setAlpha or
    // animateAlpha to show.
    const double initialAlpha = kind == PanelKind::border || kind == PanelKind::lift ? 1.0 : 0.0;
    state->fade = AlphaFade::fixed(initialAlpha);
    // Kept for the factory's whole life, so histories outlast their panels and live() returns
    // states in creation order.
    panels_.push_back(state);
    return std::make_unique<FakePanel>(state, loop_);
}

std::unordered_set<std::uint32_t> FakePanelFactory::ownPanelNumbers() const {
    std::unordered_set<std::uint32_t> numbers;
    for (const auto& state : panels_) {
        if (!state->destroyed) {
            numbers.insert(state->number);
        }
    }
    return numbers;
}

std::vector<std::shared_ptr<FakePanelState>> FakePanelFactory::live(PanelKind kind) const {
    std::vector<std::shared_ptr<FakePanelState>> result;
    for (const auto& state : panels_) {
        if (!state->destroyed && state->kind == kind) {
            result.push_back(state);
        }
    }
    return result;
}

double FakePanelFactory::alphaOf(const FakePanelState& state) const {
    // Uses the same fade and clock as the panel's own alpha(), and works after the panel is
    // destroyed.
    return state.fade.alphaAt(loop_.uptime());
}

} // namespace lumenveil
