#pragma once

#include "base/DoctorCheck.h"
#include "platform/Platform.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumenveil {

class LoginItem;
class UrlOpener;

// The desktop session the program runs in, as the process entry sees it: the platform
// services and what the process needs beside them. One implementation per kind of session;
// the entry opens the one that fits (a second kind is added where it chooses).
class DesktopSession {
public:
    // What a later start asks of the running program: two words its command line makes.
    using Request = std::array<std::uint32_t, 2>;

    virtual ~DesktopSession() = default;

    // One program per session: false when another one already runs and took the request over.
    virtual bool claimFirstInstance(Request request) = 0;
    // Starts the toolkit and the platform services; false, having said why, when they cannot
    // run here.
    virtual bool start(int& argc, char** argv) = 0;
    // After start.
    virtual Platform platform() = 0;
    virtual UrlOpener& urlOpener() = 0;
    virtual LoginItem& loginItem() = 0;
    virtual bool compositorRunning() = 0;
    // Whether the tray menu goes to the tray host, which draws it, rather than opening where
    // the program puts it (a Wayland program cannot place a menu at the pointer).
    virtual bool trayHostDrawsMenu() const { return false; }
    // What the program says when no tray runs, where the desktop has a word of its own; empty:
    // the usual line.
    virtual std::string noTrayLine() const { return ""; }
    // The program's number of the key a native key code names; none for a key it has none for.
    virtual std::optional<std::uint32_t> keyForNativeCode(std::uint32_t nativeKeyCode) const = 0;
    // After claimFirstInstance and start: requests of later starts reach the handler on the
    // main loop until stopListening.
    virtual void listenForLaterStarts(std::function<void(Request)> handler) = 0;
    virtual void stopListening() = 0;
    // Whether start (or the doctor) brought the platform up.
    virtual bool started() const = 0;
    // What the doctor reports about the session (display, compositor, tray, wallpaper),
    // starting the platform where it can; reads, never writes.
    virtual std::vector<DoctorCheck> doctorChecks(int& argc, char** argv) = 0;
};

} // namespace lumenveil
