#include "platform/x11/X11KeyboardLayout.h"

#include <algorithm>

// The XKB protocol header names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace lumenveil {

X11KeyboardLayout::X11KeyboardLayout(xcb_connection_t* connection)
    : connection_(connection) {
    std::uint8_t baseError = 0;
    if (!xkb_x11_setup_xkb_extension(
            connection_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &baseEvent_, &baseError)) {
        return;
    }
    deviceID_ = xkb_x11_get_core_keyboard_device_id(connection_);
    if (deviceID_ < 0 || !keymap_.context()) {
        return;
    }
    listening_ = true;
    // A new keyboard, a new keymap or another layout group: the symbols may differ.
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.affectState = XCB_XKB_STATE_PART_GROUP_LOCK | XCB_XKB_STATE_PART_GROUP_BASE;
    details.stateDetails = XCB_XKB_STATE_PART_GROUP_LOCK | XCB_XKB_STATE_PART_GROUP_BASE;
    const std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY |
                                 XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const std::uint16_t mapParts =
        XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
    xcb_xkb_select_events_aux(connection_, static_cast<xcb_xkb_device_spec_t>(deviceID_), events, 0,
                              0, mapParts, mapParts, &details);
    xcb_flush(connection_);
    reload();
}

X11KeyboardLayout::~X11KeyboardLayout() = default;

void X11KeyboardLayout::reload() {
    keymap_.useKeymap(xkb_x11_keymap_new_from_device(keymap_.context(), connection_, deviceID_,
                                                     XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (xkb_keymap* keymap = keymap_.desktopKeymap()) {
        xkb_state* state = xkb_x11_state_new_from_device(keymap, connection_, deviceID_);
        if (state) {
            keymap_.useLayout(xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
            xkb_state_unref(state);
        }
    }
}

std::optional<std::string> X11KeyboardLayout::translate(int keyCode, bool shifted) {
    return keyCode < 0 ? std::nullopt : keymap_.text(static_cast<std::uint32_t>(keyCode), shifted);
}

std::optional<std::uint8_t> X11KeyboardLayout::keycodeForKeysym(const char* name) const {
    // X key codes are the server's: another keymap's would name other keys.
    xkb_keymap* keymap = keymap_.desktopKeymap();
    if (!keymap) {
        return std::nullopt;
    }
    const xkb_keysym_t wanted = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
    if (wanted == XKB_KEY_NoSymbol) {
        return std::nullopt;
    }
    const xkb_keycode_t last = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap), 255);
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= last; ++key) {
        const xkb_keysym_t* syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, key, 0, 0, &syms);
        for (int i = 0; i < count; ++i) {
            if (syms[i] == wanted) {
                return static_cast<std::uint8_t>(key);
            }
        }
    }
    return std::nullopt;
}

Registration X11KeyboardLayout::observeChanges(std::function<void()> handler) {
    return observers_.add(std::move(handler));
}

void X11KeyboardLayout::handleEvent(const xcb_generic_event_t* event) {
    if (!listening_ || (event->response_type & 0x7F) != baseEvent_) {
        return;
    }
    // Every XKB event shares one event code; the second byte says which one it is.
    const auto xkbType = reinterpret_cast<const std::uint8_t*>(event)[1];
    if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY) {
        reload();
        observers_.call();
    } else if (xkbType == XCB_XKB_STATE_NOTIFY) {
        // The server's effective group: base, latched and locked together, wrapped into the
        // keymap's groups.
        const auto* e = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
        if (keymap_.useLayout(e->group)) {
            observers_.call();
        }
    }
}

} // namespace lumenveil
