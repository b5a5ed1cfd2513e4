#include "platform/wayland/sway/SwayIpc.h"

#include <cstring>

namespace lumenveil::sway {

std::string encode(Request type, std::string_view payload) {
    std::string message(kMagic);
    const auto length = static_cast<std::uint32_t>(payload.size());
    const auto number = static_cast<std::uint32_t>(type);
    message.append(reinterpret_cast<const char*>(&length), sizeof length);
    message.append(reinterpret_cast<const char*>(&number), sizeof number);
    message.append(payload);
    return message;
}

void MessageReader::feed(std::string_view bytes) {
    if (broken_) {
        return;
    }
    // What was taken already goes before the buffer grows, so it never holds more than one
    // unfinished message and what just arrived.
    buffer_.erase(0, consumed_);
    consumed_ = 0;
    buffer_.append(bytes);
}

std::optional<Message> MessageReader::next() {
    if (broken_ || buffer_.size() - consumed_ < kHeaderSize) {
        return std::nullopt;
    }
    const char* header = buffer_.data() + consumed_;
    if (std::memcmp(header, kMagic.data(), kMagic.size()) != 0) {
        broken_ = true;
        return std::nullopt;
    }
    std::uint32_t length = 0;
    std::uint32_t type = 0;
    std::memcpy(&length, header + kMagic.size(), sizeof length);
    std::memcpy(&type, header + kMagic.size() + 4, sizeof type);
    if (length > kLargestPayload) {
        broken_ = true;
        return std::nullopt;
    }
    if (buffer_.size() - consumed_ - kHeaderSize < length) {
        return std::nullopt;
    }
    Message message{type, buffer_.substr(consumed_ + kHeaderSize, length)};
    consumed_ += kHeaderSize + length;
    return message;
}

} // namespace lumenveil::sway
