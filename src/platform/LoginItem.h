#pragma once

#include <string>

namespace lumenveil {

// Starting the program when the user logs in.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual bool isEnabled() = 0;
    // False when the change could not be made; isEnabled() then tells the real state.
    virtual bool setEnabled(bool enabled) = 0;
    // Where the user can look when a change fails.
    virtual std::string location() const = 0;
};

} // namespace lumenveil
