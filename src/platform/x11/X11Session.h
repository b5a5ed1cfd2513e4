#pragma once

#include "platform/DesktopSession.h"

#include <functional>
#include <memory>
#include <string>

namespace lumenveil {

// A session on an X display (an X11 desktop, or XWayland where the desktop provides one):
// Qt on xcb, the X11 platform, one program per display through a selection, and the XDG
// autostart entry.
class X11Session final : public DesktopSession {
public:
    using Warn = std::function<void(const std::string&)>;
    // Opened by a check for updates.
    X11Session(std::string releasePage, Warn warn);
    ~X11Session() override;

    // Whether the display DISPLAY names answers.
    static bool displayReachable();

    bool claimFirstInstance(Request request) override;
    bool start(int& argc, char** argv) override;
    Platform platform() override;
    UrlOpener& urlOpener() override;
    LoginItem& loginItem() override;
    bool compositorRunning() override;
    std::optional<std::uint32_t> keyForNativeCode(std::uint32_t nativeKeyCode) const override;
    void listenForLaterStarts(std::function<void(Request)> handler) override;
    void stopListening() override;
    bool started() const override;
    std::vector<DoctorCheck> doctorChecks(int& argc, char** argv) override;

private:
    struct Pieces;
    std::string releasePage_;
    Warn warn_;
    std::unique_ptr<Pieces> pieces_;
};

} // namespace lumenveil
