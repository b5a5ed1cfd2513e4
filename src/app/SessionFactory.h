#pragma once

#include "app/SessionChoice.h"
#include "platform/DesktopSession.h"

#include <functional>
#include <memory>
#include <string>

namespace lumenveil {

// Opens the session the program runs in: X11, or the Wayland compositor the choice names.
// Each kind of session is chosen here and nowhere else.
struct SessionFactory {
    using Warn = std::function<void(const std::string&)>;
    std::string releasePage;
    Warn warn;

    // Nothing, having said why (unless for the doctor, which reports it itself), where the
    // program cannot run. A probe, like the doctor, may run beside the program.
    std::unique_ptr<DesktopSession> open(const SessionChoice& choice, bool forDoctor,
                                         bool probing) const;
    // What the program exits with where no session opened: where the desktop is one it cannot
    // draw on, the doctor reports it and a start from a menu or a login shows a notice (standard
    // error has its line, but nobody reads it there).
    static int refused(const SessionChoice& choice, bool forDoctor, bool probing, bool json,
                       int& argc, char** argv);
};

} // namespace lumenveil
