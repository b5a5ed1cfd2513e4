#pragma once

#include "base/Image.h"
#include "platform/BackgroundWork.h"
#include "platform/DesktopCoordinates.h"
#include "platform/MainLoop.h"
#include "platform/PanelFactory.h"
#include "platform/wayland/gnome/ShellPanelState.h"
#include "platform/wayland/gnome/ShellStageScale.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace lumenveil {

// Overlay panels drawn by our GNOME Shell extension, which alone can draw over windows on
// GNOME's Wayland sessions. Each panel keeps its state here and sends it when it changes: the
// changes of one turn of the main loop go together, in one message. A panel with one colour
// sends the colour and its rectangles; a panel with a picture (an image, the lift's shadow, the
// strength display) sends a compressed picture file, drawn and written on the background work
// when the picture changes, and shown from when it is written.
// The border goes just above the active window, among the Shell's windows, where the
// windows over it cover it.
class ShellPanelFactory final : public PanelFactory {
public:
    // The monitor a rectangle of the stage lies on, and how the stage relates to it.
    struct Monitor {
        Rect frame;
        ShellStageScale scale;
    };
    struct Hooks {
        // Hands a change's text to the extension.
        std::function<void(const std::string& changes)> send;
        // Writes a picture where the Shell can read it; its file, "" when it could not. Runs on
        // the background work, so it touches nothing of the main loop's.
        std::function<std::string(const Image& picture)> writePicture;
        // Forgets a picture no panel shows any more.
        std::function<void(const std::string& file)> dropPicture;
        // The strength display's picture for a line of text at a scale; none: it shows nothing.
        std::function<Image(const std::string& text, double scale)> hudPicture;
        // The monitor under a rectangle of the stage; none: a stage unit is a point and a pixel.
        std::function<std::optional<Monitor>(const Rect& stage)> monitorAt;
        // The compositor's name of a window of the list; none: the border lies over every window.
        std::function<std::string(std::uint32_t windowID)> windowName;
    };

    ShellPanelFactory(MainLoop& loop, BackgroundWork& work,
                      std::function<DesktopCoordinates()> coordinates, Hooks hooks);
    ~ShellPanelFactory() override;

    std::unique_ptr<Panel> createPanel(PanelKind kind, const Rect& frame,
                                       double backingScale) override;
    std::unique_ptr<HudPanel> createHudPanel() override;
    // The extension cuts the holes a window's focus brings the moment the Shell focuses it.
    bool movesHolesAtFocus() const override { return true; }

    // The extension forgot everything (it was enabled again, or the Shell restarted): every
    // panel is sent again as it stands.
    void sendEverything();
    // The focus moved, and the extension moved the holes of Focus mode and Blur background by
    // itself: those panels' shapes are sent again, so that the program's word stands even where
    // it did not change, unless the program's answer sends them first. The answer comes from
    // the render that follows the report; a shape sent before it would be the old one.
    void resendFocusShapes();
    // How long the program's answer to a focus change may take before the shapes go again.
    static constexpr Seconds kAnswerWait = 0.1;

    // For the panels: their state changed, or they went.
    void changed(std::uint32_t id, const ShellPanelState& state);
    void removed(std::uint32_t id);

private:
    void flushSoon();
    void flush();

    MainLoop& loop_;
    BackgroundWork& work_;
    std::function<DesktopCoordinates()> coordinates_;
    Hooks hooks_;
    std::map<std::uint32_t, ShellPanelState> pending_;
    std::vector<std::uint32_t> removed_;
    // Every live panel's way to its whole state, for sendEverything().
    std::map<std::uint32_t, std::function<ShellPanelState()>> everything_;
    // The states of the panels with holes, without their alpha, for resendFocusShapes().
    std::map<std::uint32_t, std::function<ShellPanelState()>> focusShapes_;
    // The panels whose shapes go again unless the answer sends them first.
    std::set<std::uint32_t> owed_;
    Registration owedWait_;
    std::uint32_t nextId_ = 1;
    bool flushPosted_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    friend class ShellPanel;
    friend class ShellHudPanel;
    friend class ShellPicture;
};

} // namespace lumenveil
