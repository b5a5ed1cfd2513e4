#include "platform/x11/X11HotkeyService.h"

#include "platform/linux/KeyCodes.h"
#include "platform/x11/Xcb.h"

#include <algorithm>
#include <cstdlib>

namespace lumenveil {
namespace {

// X keycodes are evdev codes shifted by 8.
constexpr std::uint32_t kEvdevOffset = 8;
// The modifiers that tell hot keys apart. Both the lookup of a press and the choice of lock bits
// depend on this mask.
constexpr std::uint16_t kRelevantMask =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
constexpr xcb_keysym_t kNumLockKeysym = 0xff7f;
constexpr xcb_keysym_t kScrollLockKeysym = 0xff14;

struct LockModifiers {
    std::uint16_t numLock = 0;
    std::uint16_t scrollLock = 0;
};

// Which modifier bits Num Lock and Scroll Lock set, from the server's modifier mapping, as
// window managers find them: the keymap decides, not a convention.
LockModifiers readLockModifiers(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const auto first = setup->min_keycode;
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    // Both requests go out before either reply is awaited, so the two cost one round trip of
    // waiting.
    const auto keyboardCookie = xcb_get_keyboard_mapping(c, first, count);
    const auto modifierCookie = xcb_get_modifier_mapping(c);
    const xcb::Reply<xcb_get_keyboard_mapping_reply_t> keyboard(
        xcb_get_keyboard_mapping_reply(c, keyboardCookie, nullptr));
    const xcb::Reply<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(c, modifierCookie, nullptr));
    LockModifiers locks;
    // Without both replies the locks stay 0, and lockVariants() then covers Caps Lock alone.
    if (!keyboard || !modifiers || keyboard->keysyms_per_keycode == 0) {
        return locks;
    }
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(keyboard.get());
    const int keysymCount = xcb_get_keyboard_mapping_keysyms_length(keyboard.get());
    const auto keysymOf = [&](xcb_keycode_t keycode, xcb_keysym_t wanted) {
        // The table holds keysyms_per_keycode entries for each key code, starting at the server's
        // lowest one. The bounds checks keep a key code outside that range from reading past the
        // table.
        const int row = (keycode - first) * keyboard->keysyms_per_keycode;
        for (int i = 0; i < keyboard->keysyms_per_keycode && row + i < keysymCount; ++i) {
            if (row >= 0 && keysyms[row + i] == wanted) {
                return true;
            }
        }
        return false;
    };
    const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int perModifier = modifiers->keycodes_per_modifier;
    // The mapping has eight rows in the order of the mask bits: Shift, Lock, Control, Mod1 to
    // Mod5. Num Lock found in row 4 thus gives 1 << 4 = 16, which is Mod2.
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t keycode = keycodes[modifier * perModifier + i];
            // Zero fills the unused places of a row.
            if (keycode == 0) {
                continue;
            }
            if (keysymOf(keycode, kNumLockKeysym)) {
                locks.numLock |= static_cast<std::uint16_t>(1u << modifier);
            }
            if (keysymOf(keycode, kScrollLockKeysym)) {
                locks.scrollLock |= static_cast<std::uint16_t>(1u << modifier);
            }
        }
    }
    return locks;
}

} // namespace

// One grabbed combination with the handlers that share it. The map holds the owning pointer, while
// posted calls hold only a weak one.
struct X11HotkeyService::Grab {
    HandlerRegistry<std::function<void()>> handlers;
};

// Ties one handler to the grab it needs. The service may be destroyed before its tokens, so the
// reference to it is used only while `alive_` has not expired.
class X11HotkeyService::GrabToken final : public Registration::Token {
public:
    GrabToken(X11HotkeyService& service, std::weak_ptr<bool> alive, xcb_keycode_t key,
              std::uint16_t modifiers, Registration handler)
        : service_(service)
        , alive_(std::move(alive))
        , key_(key)
        , modifiers_(modifiers)
        , handler_(std::move(handler)) {}
    ~GrabToken() override { cancel(); }
    void cancel() override {
        // Makes a second cancel, such as the one from the destructor, do nothing.
        if (!handler_.isActive()) {
            return;
        }
        // The handler must go first: ungrab() keeps the grab as long as it counts an active
        // handler.
        handler_.cancel();
        if (!alive_.expired()) {
            service_.ungrab(key_, modifiers_);
        }
    }
    bool isActive() const override { return handler_.isActive(); }

private:
    X11HotkeyService& service_;
    std::weak_ptr<bool> alive_;
    xcb_keycode_t key_;
    std::uint16_t modifiers_;
    Registration handler_;
};

X11HotkeyService::X11HotkeyService(xcb_connection_t* connection, xcb_window_t root, MainLoop& loop)
    : connection_(connection)
    , root_(root)
    , loop_(loop) {
    const auto locks = readLockModifiers(connection);
    lockMasks_ = lockVariants(locks.numLock, locks.scrollLock);
}

std::vector<std::uint16_t> X11HotkeyService::lockVariants(std::uint16_t numLock,
                                                          std::uint16_t scrollLock) {
    // Every combination of the locks that are on, so none of them hides a hot key.
    std::vector<std::uint16_t> variants{0};
    for (const std::uint16_t lock :
         {static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK), numLock, scrollLock}) {
        // A lock without a modifier adds nothing, and one that shares a bit with the hot key
        // modifiers is left out, since its bit could not be told from a real modifier.
        if (lock == 0 || (lock & kRelevantMask) != 0) {
            continue;
        }
        // The count is fixed before the loop because the loop appends to the same vector. Each
        // lock doubles the list: Caps Lock 2 and Num Lock 16 turn {0} into {0, 2} and then {0, 2,
        // 16, 18}.
        const auto count = variants.size();
        for (std::size_t i = 0; i < count; ++i) {
            variants.push_back(static_cast<std::uint16_t>(variants[i] | lock));
        }
    }
    // Two locks on the same modifier bit produce duplicates. The sorted, unique form also lets
    // refreshModifierMapping() compare two sets directly.
    std::sort(variants.begin(), variants.end());
    variants.erase(std::unique(variants.begin(), variants.end()), variants.end());
    return variants;
}

void X11HotkeyService::refreshModifierMapping() {
    const auto locks = readLockModifiers(connection_);
    auto fresh = lockVariants(locks.numLock, locks.scrollLock);
    if (fresh == lockMasks_) {
        return;
    }
    // Grabs made with the old lock bits would miss presses with the new ones.
    for (const auto& [combination, grab] : grabs_) {
        // The old variants go before the new ones are grabbed. The two sets overlap, at least in
        // 0, so the other order would release grabs just made.
        for (const auto lock : lockMasks_) {
            xcb_ungrab_key(connection_, combination.first, root_,
                           static_cast<std::uint16_t>(combination.second | lock));
        }
        for (const auto lock : fresh) {
            xcb_grab_key(connection_, 1, root_,
                         static_cast<std::uint16_t>(combination.second | lock), combination.first,
                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        }
    }
    // Replaced only after the loop, which still needs the old masks for ungrabbing.
    lockMasks_ = std::move(fresh);
    xcb_flush(connection_);
}

// Releases each remaining combination whether or not tokens still exist; those find `alive_`
// expired later and leave the service alone.
X11HotkeyService::~X11HotkeyService() {
    for (const auto& [combination, grab] : grabs_) {
        for (const auto lock : lockMasks_) {
            xcb_ungrab_key(connection_, combination.first, root_,
                           static_cast<std::uint16_t>(combination.second | lock));
        }
    }
    xcb_flush(connection_);
}

std::uint16_t X11HotkeyService::xModifiers(std::uint32_t carbon) {
    std::uint16_t mask = 0;
    for (const std::uint16_t bit : carbon::namesOf<std::uint16_t>(
             carbon, {XCB_MOD_MASK_CONTROL, XCB_MOD_MASK_1, XCB_MOD_MASK_SHIFT, XCB_MOD_MASK_4})) {
        mask |= bit;
    }
    return mask;
}

HotkeyService::Result X11HotkeyService::registerHotKey(std::uint32_t keyCode,
                                                       std::uint32_t modifiers,
                                                       std::function<void()> onKeyDown) {
    const auto evdev = evdevCodeForCarbonKey(keyCode);
    if (!evdev) {
        return Result{hotkeystatus::noSuchKey, Registration()};
    }
    const auto key = static_cast<xcb_keycode_t>(*evdev + kEvdevOffset);
    const std::uint16_t mask = xModifiers(modifiers);
    auto& grab = grabs_[{key, mask}];
    if (!grab) {
        std::vector<xcb_void_cookie_t> cookies;
        for (const auto lock : lockMasks_) {
            cookies.push_back(xcb_grab_key_checked(connection_, 1, root_,
                                                   static_cast<std::uint16_t>(mask | lock), key,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
        bool refused = false;
        for (const auto cookie : cookies) {
            if (auto* error = xcb_request_check(connection_, cookie)) {
                refused = true;
                std::free(error);
            }
        }
        if (refused) {
            // Release the variants that did succeed; the combination belongs to someone else.
            for (const auto lock : lockMasks_) {
                xcb_ungrab_key(connection_, key, root_, static_cast<std::uint16_t>(mask | lock));
            }
            xcb_flush(connection_);
            grabs_.erase({key, mask});
            return Result{hotkeystatus::heldElsewhere, Registration()};
        }
        grab = std::make_shared<Grab>();
    }
    auto handler = grab->handlers.add(std::move(onKeyDown));
    return Result{
        0, Registration(std::make_unique<GrabToken>(*this, alive_, key, mask, std::move(handler)))};
}

void X11HotkeyService::ungrab(xcb_keycode_t key, std::uint16_t modifiers) {
    const auto it = grabs_.find({key, modifiers});
    // Other registrations may still use this combination; only the last one to go releases it.
    if (it == grabs_.end() || it->second->handlers.activeCount() > 0) {
        return;
    }
    for (const auto lock : lockMasks_) {
        xcb_ungrab_key(connection_, key, root_, static_cast<std::uint16_t>(modifiers | lock));
    }
    xcb_flush(connection_);
    grabs_.erase(it);
}

void X11HotkeyService::handleEvent(const xcb_generic_event_t* event) {
    // Drops the bit that marks events sent by SendEvent.
    const auto type = event->response_type & 0x7F;
    if (type == XCB_MAPPING_NOTIFY) {
        // A new keyboard or xmodmap may move Num Lock to another modifier.
        const auto* mapping = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
        // A change of the pointer buttons leaves the keys and their modifiers as they were.
        if (mapping->request != XCB_MAPPING_POINTER) {
            refreshModifierMapping();
        }
        return;
    }
    if (type != XCB_KEY_PRESS) {
        return;
    }
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    // The state also carries lock and mouse button bits. Masking them off turns Control with Num
    // Lock on Mod2, 4 | 16 = 20, back into 4, the mask under which the grab is stored.
    const auto it =
        grabs_.find({press->detail, static_cast<std::uint16_t>(press->state & kRelevantMask)});
    if (it == grabs_.end()) {
        return;
    }
    // The handlers run on a later turn, not inside the event.
    loop_.post([grab = std::weak_ptr<Grab>(it->second)] {
        // If the combination was released before this turn, the pointer has expired and nothing
        // runs. Otherwise the local copy keeps the Grab alive even when a handler cancels the last
        // registration.
        if (auto g = grab.lock()) {
            g->handlers.call();
        }
    });
}

} // namespace lumenveil
