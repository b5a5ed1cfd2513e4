#include "VirtualDesktop.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace lumenveil::testing {
namespace {

pid_t spawn(const std::vector<std::string>& arguments, const std::string& display, int outFd = -1) {
    std::vector<char*> argv;
    for (const auto& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("DISPLAY=", 0) != 0) {
            environment.emplace_back(*e);
        }
    }
    environment.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (auto& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void stop(pid_t& pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }
}

bool hasWindowManager(xcb_connection_t* c) {
    const char* name = "_NET_SUPPORTING_WM_CHECK";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 24, name), nullptr);
    if (!atom) {
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool present = reply && xcb_get_property_value_length(reply) == 4;
    std::free(reply);
    std::free(atom);
    return present;
}

// The window manager announces itself before it handles its first map request; a probe
// window that it takes under management shows that it is really ready.
bool managesWindows(xcb_connection_t* c) {
    using namespace std::chrono_literals;
    const char* name = "_NET_CLIENT_LIST";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 16, name), nullptr);
    if (!atom) {
        return false;
    }
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t probe = XCB_WINDOW_NONE;
    bool managed = false;
    for (int wait = 0; wait < 200 && !managed; ++wait) {
        // A probe mapped before the manager took over the root stays unmanaged: try anew.
        if (wait % 10 == 0) {
            if (probe != XCB_WINDOW_NONE) {
                xcb_destroy_window(c, probe);
            }
            probe = xcb_generate_id(c);
            xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
            xcb_map_window(c, probe);
            xcb_flush(c);
        }
        auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1024), nullptr);
        if (reply) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 4;
            for (int i = 0; i < count; ++i) {
                managed = managed || ids[i] == probe;
            }
            std::free(reply);
        }
        if (!managed) {
            std::this_thread::sleep_for(50ms);
        }
    }
    xcb_destroy_window(c, probe);
    xcb_flush(c);
    std::free(atom);
    return managed;
}

} // namespace

std::string runAndCapture(const std::vector<std::string>& arguments, const std::string& display) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    const pid_t pid = spawn(arguments, display, fds[1]);
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    if (pid > 0) {
        ::waitpid(pid, &status, 0);
    }
    return out;
}

VirtualDesktop::VirtualDesktop(int width, int height) {
    using namespace std::chrono_literals;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // Spread parallel test processes over the range; the lock file settles any race.
    for (int attempt = 0; attempt < 40 && !running_; ++attempt) {
        const int number = 200 + (::getpid() * 7 + attempt * 13) % 700;
        if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock") ||
            std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
            continue;
        }
        display_ = ":" + std::to_string(number);
        server_ = spawn({"Xvfb", display_, "-screen", "0", screen, "-nolisten", "tcp", "+extension",
                         "Composite"},
                        display_);
        for (int wait = 0; wait < 100; ++wait) {
            std::this_thread::sleep_for(50ms);
            int status = 0;
            if (::waitpid(server_, &status, WNOHANG) == server_) {
                server_ = -1;
                break;
            }
            if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
                running_ = true;
                break;
            }
        }
    }
    if (!running_) {
        return;
    }
    windowManager_ = spawn({"openbox", "--sm-disable"}, display_);
    xcb_connection_t* c = connect();
    running_ = false;
    for (int wait = 0; wait < 100 && !running_; ++wait) {
        std::this_thread::sleep_for(50ms);
        running_ = hasWindowManager(c);
    }
    running_ = running_ && managesWindows(c);
    xcb_disconnect(c);
}

VirtualDesktop::~VirtualDesktop() {
    stop(windowManager_);
    stop(server_);
}

xcb_connection_t* VirtualDesktop::connect() const {
    return xcb_connect(display_.c_str(), nullptr);
}

} // namespace lumenveil::testing
