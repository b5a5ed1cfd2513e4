#pragma once

#include "overlay/ActiveWindowPanels.h"
#include "overlay/BackgroundImages.h"
#include "overlay/BriefDim.h"
#include "overlay/PinnedWindows.h"
#include "overlay/SharpWindows.h"
#include "overlay/SurfacePanels.h"
#include "platform/HandlerRegistry.h"
#include "prefs/Preferences.h"
#include "prefs/SettingsStore.h"
#include "tracking/WindowTracker.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace lumenveil {

class Appearance;
class FileBookmarks;
class ImageCodec;
class PanelFactory;
class Pointer;
class Screens;
class SystemVersion;
class Wallpaper;
class Workspace;

// Owns every overlay panel, one per surface and display, and brings them in line with the
// settings, the window list and the displays whenever one of them changes.
class OverlayEngine : public std::enable_shared_from_this<OverlayEngine> {
public:
    struct Services {
        MainLoop& mainLoop;
        Screens& screens;
        Pointer& pointer;
        Workspace& workspace;
        PanelFactory& panelFactory;
        Appearance& appearance;
        SystemVersion& systemVersion;
        Wallpaper& wallpaper;
        ImageCodec& imageCodec;
        FileBookmarks& fileBookmarks;
        BackgroundWork& backgroundWork;
        // What the engine's own window tracker reaches.
        WindowTracker::Services tracking;
        SettingsStore& settings;
        std::int32_t ownPID;
        // Shows the strength display; empty where there is none.
        std::function<void(double)> showStrength;
        // Says what the engine bent of the settings; empty to say nothing.
        std::function<void(const std::string&)> warn;
    };
    template <class Panel> using PanelMap = std::map<std::uint32_t, std::shared_ptr<Panel>>;

    static constexpr Seconds kDisplayPollInterval = 0.25;
    static constexpr Seconds kDisplayPollTolerance = 0.05;
    static constexpr Seconds kWallpaperPollInterval = 2.0;
    static constexpr Seconds kWallpaperPollTolerance = 0.5;

    static std::shared_ptr<OverlayEngine> create(Services services, bool renderingEnabled);
    ~OverlayEngine();
    OverlayEngine(const OverlayEngine&) = delete;
    OverlayEngine& operator=(const OverlayEngine&) = delete;

    void start();
    void stop();
    void applySettings();
    void render();
    void hideAllPanels();
    void switchFocusMode();
    void toggleBlurBackground();
    void enableForPreview(bool focus);
    void adjustStrength(double delta);
    // Pins the active window sharp beside the N frontmost, or unpins it when it is pinned;
    // nothing without an active window. Pins outlast Turn All Off, not their windows.
    void pinActiveWindow();
    void unpinAll();
    bool isActiveWindowPinned();
    std::size_t pinnedCount() const { return pins_.size(); }
    const PinnedWindows& pins() const { return pins_; }
    // The handler runs whenever a window is pinned or a pin goes.
    Registration observePins(std::function<void()> changed) {
        return pinObservers_.add(std::move(changed));
    }

    WindowTracker& tracker() { return *tracker_; }
    const PanelMap<DimOverlayWindow>& dimWindows() const { return dimWindows_; }
    const PanelMap<BlurOverlayWindow>& blurWindows() const { return blurWindows_; }
    const PanelMap<BackgroundDimWindow>& backgroundDimWindows() const {
        return backgroundDimWindows_;
    }
    const PanelMap<DesktopCoverWindow>& coverWindows() const { return coverWindows_; }
    const std::vector<WindowRecord>& lastWindows() const { return *lastWindows_; }
    BackgroundImages& images() { return images_; }
    ActiveWindowBorderWindow* borderWindow() { return borderWindow_.get(); }
    BlurActiveWindowLiftWindow* liftWindow() { return liftWindow_.get(); }
    const std::optional<Preferences>& lastPrefs() const { return lastPrefs_; }
    bool isStarted() const { return started_; }
    bool displayTimerRunning() const { return displayTimer_.isActive(); }
    const BriefDim& briefDim() const { return briefDim_; }
    // How many renders ran; lets callers and tests see that nothing was redrawn.
    std::uint64_t renderCount() const { return renderCount_; }

private:
    OverlayEngine(Services services, bool renderingEnabled);

    void postWeakly(std::function<void(OverlayEngine&)> work);
    // The settings as of now, decoded once per change of the store: a render (every frame of a
    // drag) must not split and hash a long excluded-apps list again.
    const Preferences& snapshot();
    const BundleIDSet& excludedSet();
    std::optional<ScreenInfo> activeDisplay();
    void startDisplayTimer();
    void stopDisplayTimer();
    // Keeps what the tracker handed over; every render draws from it.
    void takeReport(const WindowTracker::Report& report);
    std::optional<WindowTracker::DragTarget> dragTarget();
    std::optional<WindowRecord> activeWindowNow();
    void pollWallpaper();
    // The scale of the screen holding most of the frame, else the main screen's.
    double backingScaleFor(const std::optional<Rect>& frame, std::span<const ScreenInfo> screens);
    // The windows a render's holes are made of.
    struct HoleChoice {
        std::vector<WindowRecord> candidates;
        std::vector<WindowRecord> covering;
        std::vector<WindowRecord> sharp;
        std::optional<WindowRecord> anchor;
    };
    HoleChoice chooseHoles(const std::vector<WindowRecord>& windows,
                           std::optional<std::int32_t> frontmostPID, const Preferences& p,
                           const BundleIDSet& excluded) const;
    // What one render decided, shared by the surfaces it brings in line.
    struct RenderFrame {
        RenderFrame(std::shared_ptr<const Preferences> shared,
                    std::shared_ptr<const BundleIDSet> excludedIDs)
            : prefs(std::move(shared))
            , p(*prefs)
            , excluded(std::move(excludedIDs)) {}
        std::shared_ptr<const Preferences> prefs;
        const Preferences& p;
        std::shared_ptr<const BundleIDSet> excluded;
        std::vector<ScreenInfo> screens;
        std::vector<ScreenInfo> targets;
        std::set<std::uint32_t> targetIDs;
        double primaryHeight = 0;
        Seconds fade = 0;
        double strength = 0;
        Color coverColor;
        Color dimColor;
        HoleChoice holes;
        // Where the platform moves the holes itself when the focus changes: the choice each
        // window's taking the focus would bring.
        std::vector<std::pair<std::uint32_t, HoleChoice>> ahead;
        // False while the brief dim lets Focus mode's tint rest.
        bool focusTintShown = true;
    };
    void renderCover(const RenderFrame& f);
    void renderBackgroundDim(const RenderFrame& f);
    void renderFocus(const RenderFrame& f);
    void renderBlur(const RenderFrame& f);
    void updateLift(const Preferences& p, const std::optional<WindowRecord>& active,
                    std::span<const ScreenInfo> screens, double primaryHeight);
    void updateBorder(const Preferences& p, const std::optional<WindowRecord>& active,
                      std::span<const ScreenInfo> screens, double primaryHeight);

    Services services_;
    std::shared_ptr<WindowTracker> tracker_;
    PanelMap<DimOverlayWindow> dimWindows_;
    PanelMap<BlurOverlayWindow> blurWindows_;
    PanelMap<BackgroundDimWindow> backgroundDimWindows_;
    PanelMap<DesktopCoverWindow> coverWindows_;
    std::unique_ptr<ActiveWindowBorderWindow> borderWindow_;
    std::unique_ptr<BlurActiveWindowLiftWindow> liftWindow_;
    BackgroundImages images_;
    BriefDim briefDim_;
    Registration wallpaperTimer_;
    WindowList lastWindows_ = std::make_shared<const std::vector<WindowRecord>>();
    std::optional<std::int32_t> lastActivePID_;
    WindowDragFollowPhase lastDrag_ = dragphase::Idle{};
    std::optional<WindowRecord> lastSwept_;
    PinnedWindows pins_;
    HandlerRegistry<std::function<void()>> pinObservers_;
    Registration appearanceObserver_;
    std::optional<SettingsStore::ObserverId> settingsObserver_;
    std::optional<Preferences> lastPrefs_;
    struct Decoded {
        std::uint64_t changeCount = 0;
        std::shared_ptr<const Preferences> prefs;
        std::shared_ptr<const BundleIDSet> excluded;
    };
    Decoded decoded_;
    void decode();
    Registration displayTimer_;
    std::vector<Registration> wallpaperObservers_;
    std::optional<std::uint32_t> lastActiveDisplayID_;
    bool renderingEnabled_;
    bool immediatePreview_ = false;
    bool started_ = false;
    std::uint64_t renderCount_ = 0;
};

} // namespace lumenveil
