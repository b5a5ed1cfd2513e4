#pragma once

#include "platform/Wallpaper.h"

namespace lumenveil {

// Bookmarks as the file's absolute path plus its identity (device and inode): the path finds
// the file again, and a changed identity (the file was replaced) marks the bookmark stale.
class PathBookmarks final : public FileBookmarks {
public:
    std::optional<Bytes> create(const std::string& path) override;
    std::optional<Resolved> resolve(const Bytes& bookmark) override;
};

} // namespace lumenveil
