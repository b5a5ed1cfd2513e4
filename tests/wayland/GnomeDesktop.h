#pragma once

#include "SwayDesktop.h"

#include <array>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lumenveil::testing {

// A headless GNOME Shell on Wayland for the tests, with our extension (from the build tree)
// installed and enabled before it starts, on private session and system buses of its own, with
// a wallpaper of one colour, no banners, no hot corner, and the overview closed. Its virtual
// monitors lie side by side. The tests' tool (lumenveil_gnome_tool) runs beside it for as long
// as it does: it reads the screen through the Shell's screenshot interface and clicks and types
// through its remote-desktop interface, whose devices must exist before the first client.
// With LUMENVEIL_KEEP_GNOME set the directory (the Shell's log among it) stays for a look.
// How the Shell scales its monitors: `factor` device pixels to a logical one, with the stage in
// device pixels and the Shell's own drawing enlarged (mutter's default), or with `framebuffer`
// the stage in logical pixels and each monitor's framebuffer scaled.
struct GnomeScaling {
    int factor = 1;
    bool framebuffer = false;
};

class GnomeDesktop {
public:
    explicit GnomeDesktop(int monitors = 2, int width = 1280, int height = 800,
                          const std::string& wallpaper = "339966", const DebianRoot& root = {},
                          GnomeScaling scaling = {});
    ~GnomeDesktop();
    GnomeDesktop(const GnomeDesktop&) = delete;
    GnomeDesktop& operator=(const GnomeDesktop&) = delete;

    bool isRunning() const { return tool_ > 0; }
    const std::string& whyNotRunning() const { return why_; }
    // What a client needs: its runtime directory, display, buses and desktop name.
    std::vector<std::string> clientEnvironment() const;
    // A solid-colour window with that app id; its process.
    pid_t openWindow(const std::string& appId, const std::string& rgb);
    int pressesOn(const std::string& appId) const;
    // The bounds of the pixels of exactly that colour on screen.
    std::optional<std::array<int, 4>> colourBounds(const std::string& rgb) const;
    // The window's frame as the extension last reported it (while a Lumenveil watches).
    std::optional<std::array<int, 4>> reportedFrame(const std::string& appId) const;
    void click(int x, int y) const;
    // Presses the evdev key codes in order and lets go of them in reverse.
    void keys(const std::vector<int>& codes) const;
    using Rgb = SwayDesktop::Rgb;
    Rgb pixel(int x, int y) const;
    void screenshot(const std::string& file) const;
    // One command to the tool (see GnomeTool.cpp); its answer.
    std::string tool(const std::string& command) const;
    // A gsettings value, set on this Shell's own settings.
    void setSetting(const std::string& schema, const std::string& key,
                    const std::string& value) const;
    const std::string& bus() const { return busAddress_; }
    const std::string& runtimeDirectory() const { return directory_; }
    // Where the Shell's settings (dconf's database) are kept, as a session's programs share it.
    std::string configHome() const { return directory_ + "/home/.config"; }
    // The uuid of the form of our extension this Shell runs.
    const std::string& extensionUuid() const { return extensionUuid_; }
    // The Shell's process, for its CPU time.
    pid_t shellProcess() const { return shell_; }
    // The lines of the Shell's log where code of our extension failed; "" for none.
    std::string extensionErrors() const;

private:
    std::vector<std::string> ownEnvironment() const;
    DebianRoot root_;
    std::string directory_;
    std::string display_;
    std::string busAddress_;
    std::string systemBusAddress_;
    std::string why_;
    std::string extensionUuid_;
    pid_t bus_ = -1;
    pid_t systemBus_ = -1;
    pid_t shell_ = -1;
    pid_t tool_ = -1;
    int toolIn_ = -1;
    FILE* toolOut_ = nullptr;
    std::vector<pid_t> clients_;
};

} // namespace lumenveil::testing
