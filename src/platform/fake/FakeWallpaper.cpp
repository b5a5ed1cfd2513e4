/*
 * Implements the picture codec and the file bookmarks without real files. Pictures are short texts
 * that pictureFile writes and decode parses, while a bookmark is just the bytes of its path. The
 * codec also records what it was asked, in counters and lists that tests read.
 */
#include "platform/fake/FakeWallpaper.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace lumenveil {

std::shared_ptr<const Image> FakeImageCodec::decode(const Bytes& bytes) {
    ++decodeCount;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string magic;
    int width = 0;
    int height = 0;
    std::uint32_t argb = 0;
    // std::hex comes after the sizes, so these are read as decimal and only the colour as
    // hexadecimal. "IMAGE 2 3 FF336699" gives six pixels of one colour; a missing field, another
    // first word or a negative size gives null.
    if (!(in >> magic >> width >> height >> std::hex >> argb) || magic != "IMAGE" || width < 0 ||
        height < 0) {
        return nullptr;
    }
    auto image = std::make_shared<Image>();
    image->width = width;
    image->height = height;
    // Each side is widened before multiplying, so the product is not computed in int.
    image->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), argb);
    return image;
}

DecodedPicture FakeImageCodec::decodeToCover(const Bytes& bytes, int coverWidth, int coverHeight) {
    coverAreas.emplace_back(coverWidth, coverHeight);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string magic;
    int width = 0;
    int height = 0;
    // Only the sizes are read here, so a refused picture does not raise decodeCount, though its
    // area is already recorded. A broken header falls through to decode, which answers null.
    if (in >> magic >> width >> height &&
        (width > kLargestPictureSide || height > kLargestPictureSide)) {
        return {nullptr, "it is too large"};
    }
    return {decode(bytes), {}};
}

std::shared_ptr<const Image> FakeImageCodec::compose(int width, int height, const Color& fill,
                                                     const Image& picture, const Rect& placement,
                                                     bool tiled) {
    compositions.push_back({width, height, fill, picture.width, picture.height, placement, tiled});
    auto image = std::make_shared<Image>();
    image->width = width;
    image->height = height;
    return image;
}

std::string FakeImageCodec::pictureFile(int width, int height, std::uint32_t argb) {
    // The longest text, with two eleven-character negative sizes, takes 38 characters and fits.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "IMAGE %d %d %08X", width, height, argb);
    return buffer;
}

std::optional<Bytes> FakeFileBookmarks::create(const std::string& path) {
    if (refuseCreate) {
        return std::nullopt;
    }
    return Bytes(path.begin(), path.end());
}

std::optional<FileBookmarks::Resolved> FakeFileBookmarks::resolve(const Bytes& bookmark) {
    if (bookmark.empty()) {
        return std::nullopt;
    }
    std::string path(bookmark.begin(), bookmark.end());
    const bool stale = std::find(stalePaths.begin(), stalePaths.end(), path) != stalePaths.end();
    return Resolved{path, stale};
}

} // namespace lumenveil
