/*
 * Plays the desktop's appearance for tests: callers read the accent colour and register for
 * changes, while the test assigns the colour and then announces the change itself. Assigning the
 * colour alone notifies nobody.
 */
#pragma once

#include "platform/Appearance.h"
#include "platform/HandlerRegistry.h"

namespace lumenveil {

class FakeAppearance final : public Appearance {
public:
    Color accentColor() override { return accent; }
    Registration observeChanges(std::function<void()> handler) override {
        return observers_.add(std::move(handler));
    }
    // A theme switch, as the desktop reports it.
    void emitChange() { observers_.call(); }
    std::size_t observerCount() const { return observers_.activeCount(); }

    Color accent{0.0, 122 / 255.0, 1.0, 1.0};

private:
    HandlerRegistry<std::function<void()>> observers_;
};

} // namespace lumenveil
