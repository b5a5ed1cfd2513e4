#pragma once

namespace lumenveil {

// The operating system's major version, in the numbering whose generation decides the
// default corner radius of cut-outs (major version 26 introduced rounder windows).
class SystemVersion {
public:
    virtual ~SystemVersion() = default;
    virtual int majorVersion() const = 0;
};

} // namespace lumenveil
