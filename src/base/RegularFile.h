#pragma once

#include "base/Bytes.h"

#include <cstddef>
#include <string>

namespace lumenveil {

// A file read whole, if it is a regular file of at most the given size: never waiting on a
// FIFO or a device that a path may name. On failure, bytes is empty and error an errno value.
struct RegularFileRead {
    Bytes bytes;
    int error = 0;
};
RegularFileRead readRegularFile(const std::string& path, std::size_t maximumBytes);

} // namespace lumenveil
