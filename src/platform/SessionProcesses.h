#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumenveil {

// The process that serves a Wayland display, as its socket's peer credentials tell.
struct DisplayServer {
    std::int32_t pid = 0;
    std::uint32_t uid = 0;
    // Its name as the kernel keeps it (/proc/PID/comm, at most 15 characters).
    std::string name;
};

// What the running system says about the session beyond its environment, asked only on
// Wayland. Each answers nothing when it cannot tell; an empty function knows nothing.
struct SessionProcesses {
    // The process behind WAYLAND_DISPLAY's socket.
    std::function<std::optional<DisplayServer>()> displayServer;
    // The names of a directory's entries.
    std::function<std::vector<std::string>(const std::string& directory)> directoryEntries;
    // A running process's name.
    std::function<std::optional<std::string>(std::int32_t pid)> processName;
};

} // namespace lumenveil
