#pragma once

#include <cstdint>
#include <vector>

namespace lumenveil {

// Raw file or bookmark contents, as the settings file stores them (base64 in JSON).
using Bytes = std::vector<std::uint8_t>;

} // namespace lumenveil
