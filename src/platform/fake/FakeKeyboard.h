#pragma once

#include "platform/HandlerRegistry.h"
#include "platform/Keyboard.h"

#include <map>
#include <set>
#include <utility>

namespace lumenveil {

class FakeHotkeyService final : public HotkeyService {
public:
    using Combination = std::pair<std::uint32_t, std::uint32_t>;

    Result registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                          std::function<void()> onKeyDown) override {
        if (heldElsewhere.contains({keyCode, modifiers})) {
            return Result{hotkeystatus::heldElsewhere, Registration()};
        }
        return Result{0, registry_[{keyCode, modifiers}].add(std::move(onKeyDown))};
    }

    // The user presses the combination; true when something was registered for it.
    bool press(std::uint32_t keyCode, std::uint32_t modifiers) {
        auto it = registry_.find({keyCode, modifiers});
        // Nothing removes an entry from the map when its registrations end, so finding one is not
        // enough: the count tells whether a handler is still there.
        if (it == registry_.end() || it->second.activeCount() == 0) {
            return false;
        }
        it->second.call();
        return true;
    }
    std::size_t registeredCount(std::uint32_t keyCode, std::uint32_t modifiers) {
        auto it = registry_.find({keyCode, modifiers});
        return it == registry_.end() ? 0 : it->second.activeCount();
    }
    std::size_t totalRegistered() const {
        // Counts handlers, not combinations: two on one combination and one on another give 3.
        std::size_t total = 0;
        for (const auto& [combination, registry] : registry_) {
            total += registry.activeCount();
        }
        return total;
    }

    Probe probeHotKey(std::uint32_t keyCode, std::uint32_t modifiers) override {
        if (!runningProgram.empty()) {
            const auto it = runningProgram.find({keyCode, modifiers});
            return it != runningProgram.end() ? it->second
                                              : Probe{hotkeystatus::heldElsewhere, true, ""};
        }
        return HotkeyService::probeHotKey(keyCode, modifiers);
    }

    // Combinations another program holds.
    std::set<Combination> heldElsewhere;
    // A running Lumenveil's answers, which a probe beside it gives instead of trying.
    std::map<Combination, Probe> runningProgram;

private:
    std::map<Combination, HandlerRegistry<std::function<void()>>> registry_;
};

// A US layout by default: "-" unshifted on 27, "+" shifted on 24, keypad "+" 69, "-" 78.
class FakeKeyboardLayout final : public KeyboardLayout {
public:
    bool isAvailable() override { return available; }
    std::optional<std::string> translate(int keyCode, bool shifted) override {
        // The shift state is part of the key and there is no fallback to the unshifted entry: by
        // default 24 with shift gives "+", while 69 with shift gives nothing.
        const auto it = keys.find({keyCode, shifted});
        return it == keys.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    Registration observeChanges(std::function<void()> handler) override {
        return observers_.add(std::move(handler));
    }
    // The user switches layouts.
    void switchTo(std::map<std::pair<int, bool>, std::string> newKeys) {
        // The table is replaced before the observers run, so a handler that translates at once
        // gets the new layout. Nothing is merged: a key absent from the new table no longer
        // translates.
        keys = std::move(newKeys);
        observers_.call();
    }
    std::size_t observerCount() const { return observers_.activeCount(); }

    bool available = true;
    std::map<std::pair<int, bool>, std::string> keys{{{24, false}, "="}, {{24, true}, "+"},
                                                     {{27, false}, "-"}, {{27, true}, "_"},
                                                     {{69, false}, "+"}, {{78, false}, "-"}};

private:
    HandlerRegistry<std::function<void()>> observers_;
};

class FakeFunctionKeyMonitor final : public FunctionKeyMonitor {
public:
    using Handler = std::function<void(const InputEvent&)>;
    std::optional<Registration> addGlobalMonitor(Handler handler) override {
        return global_.add(std::move(handler));
    }
    std::optional<Registration> addLocalMonitor(Handler handler) override {
        return local_.add(std::move(handler));
    }
    void emit(const InputEvent& event) { global_.call(event); }
    std::size_t monitorCount() const { return global_.activeCount() + local_.activeCount(); }

private:
    HandlerRegistry<Handler> global_;
    HandlerRegistry<Handler> local_;
};

class FakeAccessibilityTrust final : public AccessibilityTrust {
public:
    bool isTrusted() override { return trusted; }
    // Only counts the request; trust stays as it was until the test changes it.
    void requestTrust() override { ++requests; }
    std::string refusalReason() const override { return reason; }
    bool trusted = true;
    std::string reason;
    int requests = 0;
};

} // namespace lumenveil
