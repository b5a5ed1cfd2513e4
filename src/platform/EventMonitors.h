#pragma once

#include "base/Registration.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace lumenveil {

// Event types, numbered as the program's event masks count them.
enum class EventType : std::uint8_t {
    leftMouseDown = 1,
    leftMouseUp = 2,
    leftMouseDragged = 6,
    flagsChanged = 12,
};

using EventMask = std::uint64_t;
constexpr EventMask eventMaskFor(EventType type) {
    return EventMask{1} << static_cast<unsigned>(type);
}

// The fn key's code in flags-changed events, and its flag among the modifier flags.
inline constexpr std::uint16_t kFunctionKeyCode = 63;
inline constexpr std::uint64_t kFunctionFlag = 0x800000;

struct InputEvent {
    EventType type = EventType::leftMouseDown;
    // For flagsChanged: the key whose state changed, and the modifier flags after the change.
    std::uint16_t keyCode = 0;
    std::uint64_t modifierFlags = 0;
};

// Watching input without taking it: every event still reaches the window it is meant for.
class EventMonitors {
public:
    virtual ~EventMonitors() = default;
    // Events meant for other programs. Nothing when the platform refuses the monitor.
    virtual std::optional<Registration>
    addGlobalMonitor(EventMask mask, std::function<void(const InputEvent&)> handler) = 0;
    // Events meant for this program's own windows.
    virtual std::optional<Registration>
    addLocalMonitor(EventMask mask, std::function<void(const InputEvent&)> handler) = 0;
};

// Calls back once per frame of the main display.
class DisplayLinks {
public:
    virtual ~DisplayLinks() = default;
    // Nothing when there is no main display or it cannot drive a link. The tick runs on the main
    // loop.
    virtual std::optional<Registration> createForMainScreen(std::function<void()> tick) = 0;
};

} // namespace lumenveil
