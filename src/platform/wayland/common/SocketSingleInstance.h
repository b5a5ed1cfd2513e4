#pragma once

#include "platform/DesktopSession.h"
#include "platform/MainLoop.h"

#include <functional>
#include <memory>
#include <string>

namespace lumenveil {

// One program per Wayland session: the first start listens on a socket in the user's runtime
// directory (which only the user can enter); a later start hands its request over there and
// ends. Requests are taken only from a peer of the same user. A socket left behind by a
// crashed program answers nobody and is replaced.
class SocketSingleInstance {
public:
    using Request = DesktopSession::Request;

    // Claims the path: isFirst says whether this start is the one that keeps running.
    static std::unique_ptr<SocketSingleInstance> claim(const std::string& path, Request request);
    ~SocketSingleInstance();
    SocketSingleInstance(const SocketSingleInstance&) = delete;
    SocketSingleInstance& operator=(const SocketSingleInstance&) = delete;

    bool isFirst() const { return listening_ >= 0; }
    void listen(MainLoop& loop, std::function<void(Request)> handler);

private:
    SocketSingleInstance(std::string path, int listening)
        : path_(std::move(path))
        , listening_(listening) {}
    void accept();

    std::string path_;
    int listening_;
    std::function<void(Request)> handler_;
    Registration watch_;
};

} // namespace lumenveil
