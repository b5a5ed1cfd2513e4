#pragma once

#include "platform/Keyboard.h"
#include "platform/MainLoop.h"
#include "platform/wayland/common/HeldShortcutsRecord.h"
#include "platform/wayland/sway/SwayBindings.h"
#include "platform/wayland/sway/SwayConnection.h"
#include "platform/wayland/sway/SwayKeyboardLayout.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace lumenveil {

// Global shortcuts as sway's own bindings: each combination is bound at run time to a command
// that does nothing but name the shortcut ("nop lumenveil-shortcut N"), and sway's binding
// events say when it was pressed. A key is bound by the name of what it types in the active
// layout, so that the same physical key works in every layout, as an X grab does, and the
// bindings follow a change of layout. A combination the user's configuration binds already (the
// main file or any it includes) is refused, never taken over; sway drops run-time bindings when
// it reloads its configuration, so they are bound again then; they are removed when the
// shortcut goes. sway cannot say which bindings exist beyond its configuration's text, nor
// which command a key runs: it answers a bind over any binding with success and unbinds by keys
// alone. So a binding the user makes with swaymsg over a key of ours, or before the program
// starts, cannot be told from ours, and goes when ours does.
class SwayHotkeys final : public HotkeyService {
public:
    // Without a layout, keys are named as the US layout types them.
    SwayHotkeys(MainLoop& loop, std::string socketPath, SwayKeyboardLayout* layout = nullptr);
    ~SwayHotkeys() override;

    Result registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                          std::function<void()> onKeyDown) override;
    // Beside a running program, what it holds; else a bind that is undone at once.
    Probe probeHotKey(std::uint32_t keyCode, std::uint32_t modifiers) override;

private:
    struct Binding {
        // The Carbon pair it was asked for.
        std::uint32_t keyCode = 0;
        std::uint32_t modifiers = 0;
        sway::Combination combination;
        std::function<void()> onKeyDown;
        bool bound = false;
    };
    std::optional<Binding> bindingFor(std::uint32_t keyCode, std::uint32_t modifiers) const;
    std::string keyName(std::uint32_t keyCode) const;
    void layoutChanged();
    bool bind(int number, const Binding& binding);
    void unbind(const sway::Combination& combination);
    void writeRecord();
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
    // Kept while the program holds shortcuts, so that a probe beside it asks instead of trying.
    HeldShortcutsRecord record_{HeldShortcutsRecord::sessionPath()};
    int nextNumber_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lumenveil
