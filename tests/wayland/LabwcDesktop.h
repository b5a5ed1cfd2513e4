#pragma once

#include "DebianRoot.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace lumenveil::testing {

// A headless labwc (the pixman renderer, one output) from a Debian root made by
// scripts/debian-root, for the tests of a wlroots compositor the program does not serve. As
// sway, it runs as nobody in a runtime directory of its own (mode 0700) under /tmp, which the
// root shares, so the program and the tests' tools reach its socket by the same path; its screen
// is read with this machine's grim, and its windows seen and closed as a taskbar does.
class LabwcDesktop {
public:
    // The root of that name, under $LUMENVEIL_ROOTS or the default place.
    explicit LabwcDesktop(const std::string& rootName = "trixie");
    ~LabwcDesktop();
    LabwcDesktop(const LabwcDesktop&) = delete;
    LabwcDesktop& operator=(const LabwcDesktop&) = delete;

    // Whether the root is made; labwc is not started without it.
    bool rootReady() const { return rootReady_; }
    bool isRunning() const { return !display_.empty(); }
    // Why it is not running (its log's end, when it started and failed).
    const std::string& whyNotRunning() const { return why_; }
    // What a program started from labwc's menu has: its runtime directory and display, the
    // desktop's name as labwc sets it, and no other compositor's variables.
    std::vector<std::string> clientEnvironment() const;
    const std::string& runtimeDirectory() const { return directory_; }

    struct Rgb {
        int red = -1, green = -1, blue = -1;
    };
    // The whole screen as grim reads it back; empty when it cannot.
    struct Screen {
        int width = 0;
        int height = 0;
        std::string rgb;
        Rgb at(int x, int y) const;
    };
    Screen screen() const;
    void screenshot(const std::string& file) const;
    // The toplevel windows, one "APP_ID<TAB>TITLE" line each.
    std::string toplevels() const;
    // Asks the windows with that app id to close, as a taskbar's close does; false when none.
    bool closeToplevels(const std::string& appId) const;

private:
    std::vector<std::string> tool(const std::vector<std::string>& arguments) const;

    bool rootReady_ = false;
    std::string directory_;
    std::string display_;
    std::string why_;
    pid_t labwc_ = -1;
};

} // namespace lumenveil::testing
