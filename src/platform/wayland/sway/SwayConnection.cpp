#include "platform/wayland/sway/SwayConnection.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumenveil::sway {

std::unique_ptr<Connection> Connection::open(const std::string& path) {
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return nullptr;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return nullptr;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<Connection>(new Connection(fd));
}

Connection::~Connection() {
    *alive_ = false;
    watch_.cancel();
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void Connection::close() {
    watch_.cancel();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool Connection::sendAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd writable{fd_, POLLOUT, 0};
            if (::poll(&writable, 1, 1000) > 0) {
                continue;
            }
        } else if (sent < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
    return true;
}

bool Connection::readAvailable() {
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got > 0) {
            reader_.feed(std::string_view(chunk, static_cast<std::size_t>(got)));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !reader_.broken();
    }
}

std::optional<std::string> Connection::request(Request type, std::string_view payload,
                                               Seconds timeout) {
    if (fd_ < 0 || !sendAll(encode(type, payload))) {
        close();
        return std::nullopt;
    }
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration<double>(timeout);
    for (;;) {
        while (auto message = reader_.next()) {
            if (message->type == static_cast<std::uint32_t>(type)) {
                return std::move(message->payload);
            }
            // An event on a subscribed connection: its handler gets it as it would have.
            if (message->isEvent() && handler_) {
                handler_(*message);
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd readable{fd_, POLLIN, 0};
        if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) <= 0 || !readAvailable()) {
            close();
            return std::nullopt;
        }
    }
}

bool Connection::subscribe(MainLoop& loop, const std::vector<std::string>& events,
                           std::function<void(const Message&)> handler,
                           std::function<void()> closed) {
    const auto reply = request(Request::subscribe, nlohmann::json(events).dump());
    const auto answer = reply ? nlohmann::json::parse(*reply, nullptr, false) : nlohmann::json();
    if (!answer.is_object() || !answer.value("success", false)) {
        return false;
    }
    handler_ = std::move(handler);
    closed_ = std::move(closed);
    watch_ = loop.watchReadable(fd_, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) {
            readEvents();
        }
    });
    return true;
}

void Connection::readEvents() {
    const bool open = readAvailable();
    const std::weak_ptr<bool> alive = alive_;
    while (auto message = reader_.next()) {
        if (handler_) {
            handler_(*message);
            // A handler may end the connection's owner.
            if (alive.expired()) {
                return;
            }
        }
    }
    if (!open) {
        close();
        if (auto closed = std::move(closed_)) {
            closed();
        }
    }
}

} // namespace lumenveil::sway
