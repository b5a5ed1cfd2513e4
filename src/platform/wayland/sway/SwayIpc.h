#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumenveil::sway {

// The messages of sway's IPC (the i3 IPC protocol): "i3-ipc", the payload's length and the
// message type as 32-bit numbers in the host's byte order, then the JSON payload.
enum class Request : std::uint32_t {
    runCommand = 0,
    getWorkspaces = 1,
    subscribe = 2,
    getOutputs = 3,
    getTree = 4,
    getVersion = 7,
    getConfig = 9,
    getInputs = 100,
};

// Events carry the high bit in their type.
inline constexpr std::uint32_t kEventBit = 0x80000000u;
enum class Event : std::uint32_t {
    workspace = kEventBit | 0,
    output = kEventBit | 1,
    window = kEventBit | 3,
    binding = kEventBit | 5,
    shutdown = kEventBit | 6,
    input = kEventBit | 21,
};

inline constexpr std::string_view kMagic = "i3-ipc";
inline constexpr std::size_t kHeaderSize = kMagic.size() + 8;

std::string encode(Request type, std::string_view payload);

struct Message {
    std::uint32_t type = 0;
    std::string payload;
    bool isEvent() const { return (type & kEventBit) != 0; }
};

// Cuts the byte stream from the socket into messages. A header that is not the protocol's, or
// a payload beyond any tree a desktop holds, spoils the stream: the connection must be made
// again.
class MessageReader {
public:
    static constexpr std::uint32_t kLargestPayload = 64u << 20;

    void feed(std::string_view bytes);
    // The next whole message, if one has arrived.
    std::optional<Message> next();
    bool broken() const { return broken_; }

private:
    std::string buffer_;
    std::size_t consumed_ = 0;
    bool broken_ = false;
};

} // namespace lumenveil::sway
