#pragma once

#include <string>
#include <sys/types.h>
#include <vector>
#include <xcb/xcb.h>

namespace lumenveil::testing {

// Runs a program with an argument list (never a shell) and returns what it printed.
std::string runAndCapture(const std::vector<std::string>& arguments, const std::string& display);

// An X server of its own (Xvfb on a free display number) with openbox managing its windows;
// stopped with the object. Tests running side by side each get their own display.
class VirtualDesktop {
public:
    explicit VirtualDesktop(int width = 1280, int height = 800);
    ~VirtualDesktop();
    VirtualDesktop(const VirtualDesktop&) = delete;
    VirtualDesktop& operator=(const VirtualDesktop&) = delete;

    bool isRunning() const { return running_; }
    const std::string& display() const { return display_; }
    // A new client connection to the desktop.
    xcb_connection_t* connect() const;

private:
    pid_t server_ = -1;
    pid_t windowManager_ = -1;
    std::string display_;
    bool running_ = false;
};

} // namespace lumenveil::testing
