/*
 * Turns XInput2 raw events from the root window into the program's own mouse and fn key events.
 * The constructor leaves opcode_ at 0 when the server lacks XInput 2, and that zero alone switches
 * off addGlobalMonitor and handleEvent. handleEvent translates the raw events it knows and passes
 * them through deliver to the registered handlers, while select tells the server which events to
 * send. A left press can widen that selection to motion, and the release narrows it again.
 */
#include "platform/x11/X11InputMonitors.h"

#include <cstdlib>
#include <xcb/xinput.h>

namespace lumenveil {
namespace {

constexpr std::uint32_t kLeftButton = 1;

} // namespace

X11InputMonitors::X11InputMonitors(xcb_connection_t* connection, xcb_window_t root,
                                   std::optional<xcb_keycode_t> functionKey)
    : connection_(connection)
    , root_(root)
    , functionKey_(functionKey) {
    const auto* extension = xcb_get_extension_data(connection_, &xcb_input_id);
    if (!extension || !extension->present) {
        return;
    }
    // The version has to be announced before any other XInput 2 request. A null reply or a major
    // version below 2 leaves opcode_ at 0.
    auto* version = xcb_input_xi_query_version_reply(
        connection_, xcb_input_xi_query_version(connection_, 2, 2), nullptr);
    const bool raw = version && version->major_version >= 2;
    std::free(version);
    if (!raw) {
        return;
    }
    opcode_ = extension->major_opcode;
    select(false);
}

// Motion is asked for only while the left button is down, and keys only when there is an fn
// key to watch: every other mouse move or key press anywhere would wake the program for
// nothing.
void X11InputMonitors::select(bool motion) {
    std::uint32_t mask =
        XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
    if (motion) {
        mask |= XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
    }
    if (functionKey_) {
        mask |= XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
    }
    // The protocol wants the mask words right behind the header; the 1 in the header counts 32-bit
    // words.
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, mask};
    // A new selection replaces the earlier one for the same window and devices, so the mask has to
    // hold everything wanted, not only what changed.
    xcb_input_xi_select_events(connection_, root_, 1, &selection.head);
    xcb_flush(connection_);
}

std::optional<Registration> X11InputMonitors::addGlobalMonitor(EventMask mask, Handler handler) {
    if (!isAvailable()) {
        return std::nullopt;
    }
    return monitors_.add([mask, handler = std::move(handler)](const InputEvent& event) {
        if ((mask & eventMaskFor(event.type)) != 0) {
            handler(event);
        }
    });
}

std::optional<Registration> X11InputMonitors::addLocalMonitor(EventMask, Handler) {
    return std::nullopt;
}

std::optional<Registration> X11InputMonitors::addGlobalMonitor(Handler handler) {
    return addGlobalMonitor(eventMaskFor(EventType::flagsChanged), std::move(handler));
}

std::optional<Registration> X11InputMonitors::addLocalMonitor(Handler) {
    return std::nullopt;
}

void X11InputMonitors::deliver(const InputEvent& event) {
    monitors_.call(event);
}

void X11InputMonitors::handleEvent(const xcb_generic_event_t* event) {
    if (opcode_ == 0 || (event->response_type & 0x7F) != XCB_GE_GENERIC) {
        return;
    }
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (generic->extension != opcode_) {
        return;
    }
    // Raw key, button and motion events keep detail at the same place, so one cast serves all the
    // cases below.
    const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
    switch (generic->event_type) {
    case XCB_INPUT_RAW_BUTTON_PRESS:
        if (raw->detail == kLeftButton) {
            leftButtonDown_ = true;
            // Nobody follows drags while no monitor is installed (every effect off).
            select(monitors_.activeCount() > 0);
            deliver(InputEvent{EventType::leftMouseDown});
        }
        return;
    case XCB_INPUT_RAW_BUTTON_RELEASE:
        if (raw->detail == kLeftButton) {
            leftButtonDown_ = false;
            select(false);
            deliver(InputEvent{EventType::leftMouseUp});
        }
        return;
    case XCB_INPUT_RAW_MOTION:
        // Motion already on its way when the release narrowed the selection can still arrive, and
        // is dropped here.
        if (leftButtonDown_) {
            deliver(InputEvent{EventType::leftMouseDragged});
        }
        return;
    case XCB_INPUT_RAW_KEY_PRESS:
    case XCB_INPUT_RAW_KEY_RELEASE:
        // Only the fn key becomes a flags-changed event; no other key is ever reported.
        if (functionKey_ && raw->detail == *functionKey_) {
            const bool down = generic->event_type == XCB_INPUT_RAW_KEY_PRESS;
            deliver(
                InputEvent{EventType::flagsChanged, kFunctionKeyCode, down ? kFunctionFlag : 0});
        }
        return;
    default:
        return;
    }
}

} // namespace lumenveil
