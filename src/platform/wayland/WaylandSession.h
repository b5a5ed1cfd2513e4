#pragma once

#include "platform/DesktopSession.h"

#include <functional>
#include <memory>
#include <string>

namespace lumenveil {

// The Wayland compositors the program draws on.
enum class WaylandCompositor { sway, kwin, gnomeShell };

// A Wayland session of sway, KWin or GNOME Shell: Qt on its Wayland platform for the program's
// own windows, the compositor's platform for everything else, one program per session through
// a socket in the runtime directory.
class WaylandSession final : public DesktopSession {
public:
    using Warn = std::function<void(const std::string&)>;
    // `swaySocket` for sway; `kwinScript` for KWin; `probing` for a probe, which may run beside
    // the program.
    WaylandSession(WaylandCompositor compositor, std::string swaySocket, std::string kwinScript,
                   std::string releasePage, Warn warn, bool probing = false);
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
    std::vector<DoctorCheck> gnomeDoctorChecks();
    std::string compositorName() const;
    WaylandCompositor compositor_;
    std::string swaySocket_;
    std::string kwinScript_;
    std::string releasePage_;
    Warn warn_;
    bool probing_;
    std::unique_ptr<Pieces> pieces_;
};

} // namespace lumenveil
