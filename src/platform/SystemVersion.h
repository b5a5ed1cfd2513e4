#pragma once

#include <optional>

namespace lumenveil {

// The operating system's major version, in the numbering whose generation decides the
// default corner radius of cut-outs (major version 26 introduced rounder windows).
class SystemVersion {
public:
    virtual ~SystemVersion() = default;
    virtual int majorVersion() const = 0;
    // The corner radius every ordinary window has where the platform gives windows one fixed
    // shape (X11 windows are rectangles: 0); nothing where it follows the system version.
    virtual std::optional<double> windowCornerRadius() const { return std::nullopt; }
};

} // namespace lumenveil
