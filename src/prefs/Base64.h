#pragma once

#include "prefs/SettingValue.h"

#include <optional>
#include <string>
#include <string_view>

namespace lumenveil {

// Standard alphabet with padding (RFC 4648), as the settings file stores raw data.
std::string encodeBase64(const Bytes& bytes);
// Nothing for text that is not valid base64; white space is not accepted.
std::optional<Bytes> decodeBase64(std::string_view text);

} // namespace lumenveil
