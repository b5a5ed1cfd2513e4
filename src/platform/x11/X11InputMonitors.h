#pragma once

#include "platform/EventMonitors.h"
#include "platform/HandlerRegistry.h"
#include "platform/Keyboard.h"
#include "platform/MainLoop.h"

#include <functional>
#include <optional>
#include <xcb/xcb.h>

namespace lumenveil {

// Input seen everywhere without taking it: XInput2 raw events on the root window deliver
// every button and key to us as well as to the window it is meant for (no grab, so no other
// program loses input). Raw events already include the program's own windows, so there are
// no separate local monitors.
class X11InputMonitors final : public EventMonitors, public FunctionKeyMonitor {
public:
    using Handler = std::function<void(const InputEvent&)>;

    // The fn key's X keycode, when the keymap has one.
    X11InputMonitors(xcb_connection_t* connection, xcb_window_t root,
                     std::optional<xcb_keycode_t> functionKey);

    bool isAvailable() const { return opcode_ != 0; }

    // EventMonitors
    std::optional<Registration> addGlobalMonitor(EventMask mask, Handler handler) override;
    std::optional<Registration> addLocalMonitor(EventMask mask, Handler handler) override;
    // FunctionKeyMonitor
    std::optional<Registration> addGlobalMonitor(Handler handler) override;
    std::optional<Registration> addLocalMonitor(Handler handler) override;

    // Feed every event of the connection here.
    void handleEvent(const xcb_generic_event_t* event);

private:
    void select(bool motion);
    void deliver(const InputEvent& event);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    std::optional<xcb_keycode_t> functionKey_;
    std::uint8_t opcode_ = 0;
    bool leftButtonDown_ = false;
    HandlerRegistry<Handler> monitors_;
};

// Always granted: X11 has no permission gate for watching input.
// X11 asks no permission to watch keys; what the fn toggle needs is a keyboard whose fn key the
// X server reports (many laptops handle fn in firmware and never send it).
class X11AccessibilityTrust final : public AccessibilityTrust {
public:
    explicit X11AccessibilityTrust(std::function<bool()> functionKeyAvailable)
        : functionKeyAvailable_(std::move(functionKeyAvailable)) {}
    bool isTrusted() override { return !functionKeyAvailable_ || functionKeyAvailable_(); }
    void requestTrust() override {}
    std::string refusalReason() const override {
        return "This keyboard has no fn key that the X server reports, so fn cannot toggle "
               "Focus.";
    }

private:
    std::function<bool()> functionKeyAvailable_;
};

} // namespace lumenveil
