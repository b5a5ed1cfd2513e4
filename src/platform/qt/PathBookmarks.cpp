/*
 * Stores a regular file's path and identity as JSON bytes and turns such bytes back into a path
 * with a stale flag. Both directions use stat, which follows symbolic links, so a link is judged
 * by its target.
 */
#include "platform/qt/PathBookmarks.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace lumenveil {

std::optional<Bytes> PathBookmarks::create(const std::string& path) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    struct stat info {};
    if (error || ::stat(absolute.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    // File names may hold bytes that are not UTF-8; dump would throw on them without the replace
    // handler.
    const std::string text = nlohmann::json{{"path", absolute.string()},
                                            {"device", static_cast<std::uint64_t>(info.st_dev)},
                                            {"inode", static_cast<std::uint64_t>(info.st_ino)}}
                                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return Bytes(text.begin(), text.end());
}

std::optional<FileBookmarks::Resolved> PathBookmarks::resolve(const Bytes& bookmark) {
    // Stored data is untrusted: anything but the expected object resolves to nothing.
    const auto json = nlohmann::json::parse(bookmark.begin(), bookmark.end(), nullptr, false);
    // With exceptions off, malformed text parses to a discarded value, which fails the object
    // test.
    if (!json.is_object() || !json.contains("path") || !json["path"].is_string()) {
        return std::nullopt;
    }
    const std::string path = json["path"].get<std::string>();
    struct stat info {};
    if (path.empty() || path.front() != '/' || ::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // A missing or mistyped device or inode counts as a changed identity: the path still resolves,
    // but as stale.
    const bool sameFile =
        json.contains("device") && json.contains("inode") && json["device"].is_number_unsigned() &&
        json["inode"].is_number_unsigned() &&
        json["device"].get<std::uint64_t>() == static_cast<std::uint64_t>(info.st_dev) &&
        json["inode"].get<std::uint64_t>() == static_cast<std::uint64_t>(info.st_ino);
    return Resolved{path, !sameFile};
}

} // namespace lumenveil
