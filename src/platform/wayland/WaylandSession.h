#pragma once

#include "platform/DesktopSession.h"
#include "platform/wayland/WaylandBackend.h"

#include <functional>
#include <memory>
#include <string>

namespace lumenveil {

// A Wayland session of sway, KWin or GNOME Shell: Qt on its Wayland platform for the program's
// own windows, the compositor's platform for everything else, one program per session through
// a socket in the runtime directory.
class WaylandSession final : public DesktopSession {
public:
    using Warn = std::function<void(const std::string&)>;
    // `options.diagnosis` for a probe, which may run beside the program (the doctor always is
    // one).
    WaylandSession(WaylandCompositor compositor, WaylandBackend::Options options, Warn warn);
    ~WaylandSession() override;

    bool claimFirstInstance(Request request) override;
    bool start(int& argc, char** argv) override;
    Platform platform() override;
    UrlOpener& urlOpener() override;
    LoginItem& loginItem() override;
    // Wayland compositors composite by themselves.
    bool compositorRunning() override { return true; }
    bool trayHostDrawsMenu() const override { return true; }
    std::string noTrayLine() const override;
    std::optional<std::uint32_t> keyForNativeCode(std::uint32_t nativeKeyCode) const override;
    void listenForLaterStarts(std::function<void(Request)> handler) override;
    void stopListening() override;
    bool started() const override;
    std::vector<DoctorCheck> doctorChecks(int& argc, char** argv) override;

private:
    struct Pieces;
    bool startPlatform();
    WaylandCompositor compositor_;
    WaylandBackend::Options options_;
    Warn warn_;
    std::unique_ptr<Pieces> pieces_;
};

} // namespace lumenveil
