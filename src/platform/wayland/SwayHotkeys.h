#pragma once

#include "platform/Keyboard.h"
#include "platform/MainLoop.h"
#include "platform/wayland/SwayBindings.h"
#include "platform/wayland/SwayConnection.h"
#include "platform/wayland/SwayKeyboardLayout.h"

#include <map>
#include <memory>
#include <string>

namespace lumenveil {

// Global shortcuts as sway's own bindings: each combination is bound at run time to a command
// that does nothing but name the shortcut ("nop lumenveil-shortcut N"), and sway's binding
// events say when it was pressed. A key is bound by the name of what it types in the active
// layout, so that the same physical key works in every layout, as an X grab does, and the
// bindings follow a change of layout. A combination the user's configuration binds already is
// refused, never taken over; sway drops run-time bindings when it reloads its configuration,
// so they are bound again then; they are removed when the shortcut goes.
class SwayHotkeys final : public HotkeyService {
public:
    static constexpr int kHeldElsewhere = -9878;
    static constexpr int kNoSuchKey = -9870;

    // Without a layout, keys are named as the US layout types them.
    SwayHotkeys(MainLoop& loop, std::string socketPath, SwayKeyboardLayout* layout = nullptr);
    ~SwayHotkeys() override;

    Result registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                          std::function<void()> onKeyDown) override;

private:
    struct Binding {
        std::uint32_t keyCode = 0;
        sway::Combination combination;
        std::function<void()> onKeyDown;
        bool bound = false;
    };
    std::string keyName(std::uint32_t keyCode) const;
    void layoutChanged();
    bool bind(int number, const Binding& binding);
    void unbind(int number);
    void listen();
    void eventArrived(const sway::Message& message);
    sway::Connection* requests();

    MainLoop& loop_;
    std::string socketPath_;
    SwayKeyboardLayout* layout_;
    Registration layoutObserver_;
    std::unique_ptr<sway::Connection> requests_;
    std::unique_ptr<sway::Connection> events_;
    std::map<int, Binding> bindings_;
    int nextNumber_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lumenveil
