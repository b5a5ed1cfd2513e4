#include "platform/linux/LinuxSessionProcesses.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumenveil {
namespace {

std::optional<std::string> processName(std::int32_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name.empty()) {
        return std::nullopt;
    }
    return name;
}

// WAYLAND_DISPLAY names a socket in XDG_RUNTIME_DIR, or gives its whole path.
std::string displaySocketPath() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!display || !*display) {
        return "";
    }
    if (display[0] == '/') {
        return display;
    }
    return runtime && *runtime ? std::string(runtime) + "/" + display : "";
}

// The credentials the kernel recorded when the compositor made its listening socket: a
// connection's peer is the compositor itself, whoever set the environment.
std::optional<DisplayServer> displayServer() {
    const std::string path = displaySocketPath();
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        return std::nullopt;
    }
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return std::nullopt;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    const bool told =
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0;
    ::close(socket);
    // A compositor in another process namespace shows as process 0.
    if (!told || credentials.pid <= 0) {
        return std::nullopt;
    }
    return DisplayServer{credentials.pid, credentials.uid,
                         processName(credentials.pid).value_or("")};
}

std::vector<std::string> directoryEntries(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

} // namespace

SessionProcesses linuxSessionProcesses() {
    return {displayServer, directoryEntries, processName};
}

} // namespace lumenveil
