#pragma once

#include "platform/EventMonitors.h"
#include "platform/Keyboard.h"

namespace lumenveil {

// What Wayland keeps from every program but the compositor: other programs' mouse and
// modifier events. The monitors are refused, so drags are followed by polling and the fn key
// cannot be watched; the trust says why where the fn switch is.
class WaylandInput final : public EventMonitors,
                           public FunctionKeyMonitor,
                           public AccessibilityTrust {
public:
    std::optional<Registration> addGlobalMonitor(EventMask,
                                                 std::function<void(const InputEvent&)>) override {
        return std::nullopt;
    }
    std::optional<Registration> addLocalMonitor(EventMask,
                                                std::function<void(const InputEvent&)>) override {
        return std::nullopt;
    }
    std::optional<Registration> addGlobalMonitor(std::function<void(const InputEvent&)>) override {
        return std::nullopt;
    }
    std::optional<Registration> addLocalMonitor(std::function<void(const InputEvent&)>) override {
        return std::nullopt;
    }
    bool isTrusted() override { return false; }
    void requestTrust() override {}
    std::string refusalReason() const override {
        return "On Wayland no program but the compositor sees the fn key, so it cannot toggle "
               "Focus mode.";
    }
};

} // namespace lumenveil
