/*
 * Stands in for the displays and the mouse pointer with plain public values that a test sets
 * directly.
 */
#pragma once

#include "platform/HandlerRegistry.h"
#include "platform/Screens.h"

namespace lumenveil {

class FakeScreens final : public Screens {
public:
    std::vector<ScreenInfo> screens() override { return list; }
    std::optional<ScreenInfo> mainScreen() override {
        // An index past the end, or an empty list, means no main screen: with one display, index 1
        // gives nothing.
        if (mainIndex < list.size()) {
            return list[mainIndex];
        }
        return std::nullopt;
    }
    Registration observeChanges(std::function<void()> handler) override {
        return observers_.add(std::move(handler));
    }

    // Replaces the displays and tells the observers, as plugging a display in does.
    void setScreens(std::vector<ScreenInfo> screens) {
        // The list changes before the observers run, so a handler that calls screens() already
        // gets the new displays.
        list = std::move(screens);
        observers_.call();
    }

    std::vector<ScreenInfo> list{ScreenInfo{{0, 0, 1920, 1080}, {0, 0, 1920, 1050}, 1, 1.0}};
    std::size_t mainIndex = 0;

private:
    HandlerRegistry<std::function<void()>> observers_;
};

class FakePointer final : public Pointer {
public:
    Point location() override {
        ++reads;
        return position;
    }
    Point position;
    int reads = 0;
};

} // namespace lumenveil
