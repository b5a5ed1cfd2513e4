/*
 * Delivers input events and display frames by hand. A monitor's handler is wrapped with its mask
 * when it is added and kept in the global or the local registry; emitting an event calls that
 * whole registry, and each wrapper decides whether its handler sees it. Both classes have a switch
 * that turns new registrations away, and handlers added earlier keep being called.
 */
#pragma once

#include "platform/EventMonitors.h"
#include "platform/HandlerRegistry.h"

namespace lumenveil {

class FakeEventMonitors final : public EventMonitors {
public:
    using Handler = std::function<void(const InputEvent&)>;

    std::optional<Registration> addGlobalMonitor(EventMask mask, Handler handler) override {
        if (refuse) {
            return std::nullopt;
        }
        return global_.add(filtered(mask, std::move(handler)));
    }
    std::optional<Registration> addLocalMonitor(EventMask mask, Handler handler) override {
        if (refuse) {
            return std::nullopt;
        }
        return local_.add(filtered(mask, std::move(handler)));
    }

    // An event meant for another program, seen by every global monitor whose mask includes it.
    void emitGlobal(const InputEvent& event) { global_.call(event); }
    void emitLocal(const InputEvent& event) { local_.call(event); }
    std::size_t globalCount() const { return global_.activeCount(); }
    std::size_t localCount() const { return local_.activeCount(); }

    bool refuse = false;

private:
    // The mask is captured by value, so one registry serves monitors with different masks. A
    // single shared bit with the event type's mask is enough to pass the event on.
    static Handler filtered(EventMask mask, Handler handler) {
        return [mask, handler = std::move(handler)](const InputEvent& event) {
            if ((mask & eventMaskFor(event.type)) != 0) {
                handler(event);
            }
        };
    }

    HandlerRegistry<Handler> global_;
    HandlerRegistry<Handler> local_;
};

class FakeDisplayLinks final : public DisplayLinks {
public:
    std::optional<Registration> createForMainScreen(std::function<void()> tick) override {
        if (!available) {
            return std::nullopt;
        }
        return links_.add(std::move(tick));
    }

    // One frame of the display.
    void tick() { links_.call(); }
    std::size_t activeCount() const { return links_.activeCount(); }

    bool available = true;

private:
    HandlerRegistry<std::function<void()>> links_;
};

} // namespace lumenveil
