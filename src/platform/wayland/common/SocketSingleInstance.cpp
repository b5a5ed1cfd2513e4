#include "platform/wayland/common/SocketSingleInstance.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumenveil {
namespace {

bool addressFor(const std::string& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// Hands the request to a program listening there; false when none answers.
bool handOver(const sockaddr_un& address, const DesktopSession::Request& request) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool sent =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), sizeof request, MSG_NOSIGNAL) ==
            static_cast<ssize_t>(sizeof request);
    ::close(fd);
    return sent;
}

} // namespace

std::unique_ptr<SocketSingleInstance> SocketSingleInstance::claim(const std::string& path,
                                                                  Request request) {
    sockaddr_un address;
    if (!addressFor(path, address)) {
        // No place to meet: this start runs on its own.
        return std::unique_ptr<SocketSingleInstance>(new SocketSingleInstance(path, -1));
    }
    // Twice: a start racing this one may bind between our look and our bind.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (handOver(address, request)) {
            return std::unique_ptr<SocketSingleInstance>(new SocketSingleInstance(path, -1));
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            break;
        }
        // Nobody answered: what is there is left from a program that ended.
        ::unlink(path.c_str());
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd, 8) == 0) {
            return std::unique_ptr<SocketSingleInstance>(new SocketSingleInstance(path, fd));
        }
        ::close(fd);
    }
    return nullptr;
}

SocketSingleInstance::~SocketSingleInstance() {
    watch_.cancel();
    if (listening_ >= 0) {
        ::close(listening_);
        ::unlink(path_.c_str());
    }
}

void SocketSingleInstance::listen(MainLoop& loop, std::function<void(Request)> handler) {
    if (listening_ < 0) {
        return;
    }
    handler_ = std::move(handler);
    watch_ = loop.watchReadable(listening_, [this] { accept(); });
}

void SocketSingleInstance::accept() {
    const int peer = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) {
        return;
    }
    ucred credentials{};
    socklen_t length = sizeof credentials;
    Request request{};
    // A later start writes its eight bytes at once; one that does not within a moment is
    // not one of ours, and the loop does not wait for it longer.
    const timeval patience{0, 200000};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    const bool ours = ::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
                      credentials.uid == ::getuid() &&
                      ::recv(peer, request.data(), sizeof request, MSG_WAITALL) ==
                          static_cast<ssize_t>(sizeof request);
    ::close(peer);
    if (ours && handler_) {
        handler_(request);
    }
}

} // namespace lumenveil
