#pragma once

#include "prefs/Base64.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>

namespace lumenveil::testing {

// Settings with Focus mode on over a chosen picture, the choice stored as the settings window
// stores it: the picture's path and its file's identity.
inline std::string focusOverPicture(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    const std::string bookmark = nlohmann::json{{"path", path},
                                                {"device", static_cast<std::uint64_t>(info.st_dev)},
                                                {"inode", static_cast<std::uint64_t>(info.st_ino)}}
                                     .dump();
    return nlohmann::json{
        {"focusModeEnabled", true},
        {"backgroundMode", "image"},
        {"coverImageBookmark", {{"$data", encodeBase64(Bytes(bookmark.begin(), bookmark.end()))}}}}
        .dump();
}

} // namespace lumenveil::testing
