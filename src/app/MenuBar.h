#pragma once

namespace lumenveil {

// The status item's controller as the application shell uses it. The controller itself is a
// desktop widget; the shell only needs these two operations.
class MenuBar {
public:
    virtual ~MenuBar() = default;
    // The "Turn All Off" / "Turn On" item's action.
    virtual void toggleAll() = 0;
    // Removes the settings observer and the status item.
    virtual void tearDown() = 0;
};

} // namespace lumenveil
