#pragma once

namespace lumenveil {

// The platform's side of the running application: its event loop and its place among the
// other applications on the desktop.
class Application {
public:
    virtual ~Application() = default;

    // Runs the main loop until quit is called; returns the exit code given to quit.
    virtual int run() = 0;
    // Leaves the main loop once the current task has finished.
    virtual void quit(int exitCode) = 0;
    // Brings the application's windows in front of other applications' windows.
    virtual void activate() = 0;
};

} // namespace lumenveil
