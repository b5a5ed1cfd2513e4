#pragma once

#include "base/Colors.h"
#include "base/Registration.h"

#include <functional>

namespace lumenveil {

// The desktop's look: its accent colour and changes of its theme.
class Appearance {
public:
    virtual ~Appearance() = default;
    virtual Color accentColor() = 0;
    // The handler runs on the main loop when the theme or the accent colour changes.
    virtual Registration observeChanges(std::function<void()> handler) = 0;
};

} // namespace lumenveil
