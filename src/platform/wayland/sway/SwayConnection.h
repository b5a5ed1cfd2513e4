#pragma once

#include "platform/MainLoop.h"
#include "platform/wayland/sway/SwayIpc.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumenveil::sway {

// One connection to sway's IPC socket. Requests wait for their reply (sway answers in well
// under a millisecond); a connection that subscribed to events gets them on the main loop and
// is told once when sway closes it (a restart, an exit).
class Connection {
public:
    // Connects to the socket at the path (SWAYSOCK); nothing when no compositor listens there.
    static std::unique_ptr<Connection> open(const std::string& path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The reply's payload; nothing when the connection failed or the reply took longer than the
    // timeout (the connection is closed then: a late reply would answer the next request).
    std::optional<std::string> request(Request type, std::string_view payload = {},
                                       Seconds timeout = 1.0);

    // Subscribes to the named events ("window", "workspace", "shutdown", ...): from then on
    // they reach the handler on the loop, and `closed` once when the connection ends. Use a
    // connection of its own for events: replies to later requests would be mixed in.
    bool subscribe(MainLoop& loop, const std::vector<std::string>& events,
                   std::function<void(const Message&)> handler, std::function<void()> closed);

    bool isOpen() const { return fd_ >= 0; }

private:
    explicit Connection(int fd)
        : fd_(fd) {}
    bool sendAll(std::string_view bytes);
    // Reads what the socket has; false when it closed or failed.
    bool readAvailable();
    void close();
    void readEvents();

    int fd_;
    MessageReader reader_;
    Registration watch_;
    std::function<void(const Message&)> handler_;
    std::function<void()> closed_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lumenveil::sway
