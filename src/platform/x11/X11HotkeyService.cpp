#include "platform/x11/X11HotkeyService.h"

#include "platform/KeyCodes.h"

#include <cstdlib>

namespace lumenveil {
namespace {

// X keycodes are evdev codes shifted by 8.
constexpr std::uint32_t kEvdevOffset = 8;
// Locks that must not change what a hot key is.
constexpr std::uint16_t kLockMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                        XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr std::uint16_t kRelevantMask =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

} // namespace

struct X11HotkeyService::Grab {
    HandlerRegistry<std::function<void()>> handlers;
};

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
        if (!handler_.isActive()) {
            return;
        }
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
    , loop_(loop) {}

X11HotkeyService::~X11HotkeyService() {
    for (const auto& [combination, grab] : grabs_) {
        for (const auto lock : kLockMasks) {
            xcb_ungrab_key(connection_, combination.first, root_,
                           static_cast<std::uint16_t>(combination.second | lock));
        }
    }
    xcb_flush(connection_);
}

std::uint16_t X11HotkeyService::xModifiers(std::uint32_t carbon) {
    std::uint16_t mask = 0;
    if (carbon & carbon::controlKey) {
        mask |= XCB_MOD_MASK_CONTROL;
    }
    if (carbon & carbon::optionKey) {
        mask |= XCB_MOD_MASK_1;
    }
    if (carbon & carbon::shiftKey) {
        mask |= XCB_MOD_MASK_SHIFT;
    }
    if (carbon & carbon::cmdKey) {
        mask |= XCB_MOD_MASK_4;
    }
    return mask;
}

HotkeyService::Result X11HotkeyService::registerHotKey(std::uint32_t keyCode,
                                                       std::uint32_t modifiers,
                                                       std::function<void()> onKeyDown) {
    const auto evdev = evdevCodeForCarbonKey(keyCode);
    if (!evdev) {
        return Result{kInvalidKey, Registration()};
    }
    const auto key = static_cast<xcb_keycode_t>(*evdev + kEvdevOffset);
    const std::uint16_t mask = xModifiers(modifiers);
    auto& grab = grabs_[{key, mask}];
    if (!grab) {
        std::vector<xcb_void_cookie_t> cookies;
        for (const auto lock : kLockMasks) {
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
            for (const auto lock : kLockMasks) {
                xcb_ungrab_key(connection_, key, root_, static_cast<std::uint16_t>(mask | lock));
            }
            xcb_flush(connection_);
            grabs_.erase({key, mask});
            return Result{kHeldElsewhere, Registration()};
        }
        grab = std::make_shared<Grab>();
    }
    auto handler = grab->handlers.add(std::move(onKeyDown));
    return Result{
        0, Registration(std::make_unique<GrabToken>(*this, alive_, key, mask, std::move(handler)))};
}

void X11HotkeyService::ungrab(xcb_keycode_t key, std::uint16_t modifiers) {
    const auto it = grabs_.find({key, modifiers});
    if (it == grabs_.end() || it->second->handlers.activeCount() > 0) {
        return;
    }
    for (const auto lock : kLockMasks) {
        xcb_ungrab_key(connection_, key, root_, static_cast<std::uint16_t>(modifiers | lock));
    }
    xcb_flush(connection_);
    grabs_.erase(it);
}

void X11HotkeyService::handleEvent(const xcb_generic_event_t* event) {
    if ((event->response_type & 0x7F) != XCB_KEY_PRESS) {
        return;
    }
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    const auto it =
        grabs_.find({press->detail, static_cast<std::uint16_t>(press->state & kRelevantMask)});
    if (it == grabs_.end()) {
        return;
    }
    // The handlers run on a later turn, not inside the event.
    loop_.post([grab = std::weak_ptr<Grab>(it->second)] {
        if (auto g = grab.lock()) {
            g->handlers.call();
        }
    });
}

} // namespace lumenveil
