#include "overlay/OverlayEngine.h"

#include "base/Colors.h"
#include "overlay/Fades.h"
#include "overlay/OverlaySurface.h"
#include "overlay/SharpWindows.h"
#include "platform/Appearance.h"
#include "platform/PanelFactory.h"
#include "platform/Screens.h"
#include "platform/SystemVersion.h"
#include "platform/Workspace.h"
#include "prefs/AppDefaults.h"
#include "prefs/SettingsKeys.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace lumenveil {
namespace {

// Zero, negatives and NaN give 0, since NaN fails the comparison; 1.3 gives 1.
double clampUnit(double value) {
    return value > 0 ? std::min(value, 1.0) : 0.0;
}

WindowIDSet idsOf(const std::vector<WindowRecord>& windows) {
    WindowIDSet ids;
    for (const auto& w : windows) {
        ids.insert(w.windowID);
    }
    return ids;
}

BundleIDSet bundleSet(const std::vector<std::string>& ids) {
    return {ids.begin(), ids.end()};
}

// Fades out and forgets every panel whose display is no longer a target, or all of them when
// the surface is off.
template <class Panel>
void cleanUp(std::map<std::uint32_t, std::shared_ptr<Panel>>& panels, bool surfaceOn,
             const std::set<std::uint32_t>& targetIDs, Seconds duration) {
    // The iterator moves on through erase() or the increment, never both: erasing invalidates the
    // current one. The fade-out is asked for while the map still holds the panel.
    for (auto it = panels.begin(); it != panels.end();) {
        if (!surfaceOn || !targetIDs.contains(it->first)) {
            it->second->fadeOutRemoved(duration);
            it = panels.erase(it);
        } else {
            ++it;
        }
    }
}

template <class Panel>
Panel& panelFor(std::map<std::uint32_t, std::shared_ptr<Panel>>& panels, PanelFactory& factory,
                const ScreenInfo& screen) {
    // Indexing inserts an empty pointer for a display seen for the first time, and create() then
    // fills it. The reference returned is good until cleanUp() or hideAllPanels() drops the entry.
    auto& slot = panels[screen.displayID];
    if (!slot) {
        slot = Panel::create(factory, screen);
    }
    return *slot;
}

// The rules the border and the lift share: switched off, the panel is released; during a
// drag or without an active window it is only hidden. True when the caller should place it.
template <class Panel>
bool decorationShown(std::unique_ptr<Panel>& panel, bool enabled,
                     const WindowDragFollowPhase& phase, bool hasActiveWindow) {
    // Armed still counts as free of a drag, so the decoration stays up until the phase goes beyond
    // it. A true result does not mean that the panel exists: the caller makes it on first use.
    const bool dragFree = isIdle(phase) || std::holds_alternative<dragphase::Armed>(phase);
    if (!enabled || !dragFree || !hasActiveWindow) {
        if (panel) {
            panel->panel().orderOut();
            if (!enabled) {
                panel.reset();
            }
        }
        return false;
    }
    return true;
}

// A dragged window is followed at display rate by every effect that cuts a hole around it or
// outlines it, so the hole and the border stick to the window instead of trailing a poll
// behind.
bool followsDrags(const Preferences& p) {
    return p.blurBackgroundEnabled || p.focusModeEnabled || p.activeWindowBorderEnabled;
}

} // namespace

// Built in two steps because the tracker's callbacks need a weak pointer, which can be had only
// once a shared pointer owns the engine. Until the assignment below, tracker_ is unset, so the
// constructor must not use it.
std::shared_ptr<OverlayEngine> OverlayEngine::create(Services services, bool renderingEnabled) {
    auto engine = std::shared_ptr<OverlayEngine>(new OverlayEngine(services, renderingEnabled));
    // The tracker reports to the engine through callbacks fixed when it is made; they hold the
    // engine weakly, so a report after the engine is gone does nothing.
    std::weak_ptr<OverlayEngine> weak = engine;
    engine->tracker_ = WindowTracker::create(
        services.tracking,
        WindowTracker::Callbacks{[weak](const WindowTracker::Report& report) {
                                     if (auto self = weak.lock()) {
                                         // Stored before rendering, because render() reads the
                                         // windows, the frontmost process and the drag phase from
                                         // the stored report.
                                         self->takeReport(report);
                                         self->render();
                                     }
                                 },
                                 [weak](const WindowTracker::Report& report) {
                                     if (auto self = weak.lock()) {
                                         self->takeReport(report);
                                         self->render();
                                     }
                                 },
                                 [weak]() -> std::optional<WindowTracker::DragTarget> {
                                     auto self = weak.lock();
                                     return self ? self->dragTarget() : std::nullopt;
                                 }});
    return engine;
}

OverlayEngine::OverlayEngine(Services services, bool renderingEnabled)
    : services_(services)
    , images_(BackgroundImages::Services{services.wallpaper, services.imageCodec,
                                         services.fileBookmarks, services.settings,
                                         services.backgroundWork, services.warn})
    , briefDim_(services.mainLoop,
                [this] { postWeakly([](OverlayEngine& engine) { engine.render(); }); })
    , renderingEnabled_(renderingEnabled) {
    // A picture drawn in the background replaces what the panels showed meanwhile.
    images_.setReadyHandler([this] {
        if (started_) {
            render();
        }
    });
}

OverlayEngine::~OverlayEngine() {
    // This registration is removed by hand through its identifier. stop() resets the identifier,
    // so an engine that was stopped first does not remove it twice.
    if (settingsObserver_) {
        services_.settings.removeObserver(*settingsObserver_);
    }
}

// Runs work later on the main loop, outside the notification that asked for it. The queue holds
// the engine weakly, so waiting work does not prolong its life; once the work runs, self keeps the
// engine alive until it returns.
void OverlayEngine::postWeakly(std::function<void(OverlayEngine&)> work) {
    services_.mainLoop.post([weak = weak_from_this(), work = std::move(work)] {
        if (auto self = weak.lock()) {
            work(*self);
        }
    });
}

void OverlayEngine::decode() {
    // The count is read before the preferences. Should the store change in between, the older
    // count is kept with the newer values, and the next call merely decodes again; the other order
    // could leave old values marked as current.
    const auto count = services_.settings.changeCount();
    if (decoded_.prefs && decoded_.changeCount == count) {
        return;
    }
    auto prefs = std::make_shared<const Preferences>(
        readPreferences(services_.settings, services_.systemVersion));
    // Built before prefs is moved from on the next line.
    decoded_.excluded = std::make_shared<const BundleIDSet>(bundleSet(prefs->excludedBundleIDs));
    decoded_.prefs = std::move(prefs);
    decoded_.changeCount = count;
}

// The reference points into decoded_, and a later decode() after a store change can free it. Copy
// what is needed before writing a setting, or hold the shared pointer as applySettings() does.
const Preferences& OverlayEngine::snapshot() {
    decode();
    return *decoded_.prefs;
}

const BundleIDSet& OverlayEngine::excludedSet() {
    decode();
    return *decoded_.excluded;
}

void OverlayEngine::start() {
    // The started_ test keeps a second call from registering every observer twice.
    if (!renderingEnabled_ || started_) {
        return;
    }
    started_ = true;
    registerAppDefaults(services_.settings, services_.systemVersion);

    wallpaperObservers_.push_back(
        services_.workspace.addObserver(WorkspaceEvent::activeSpaceDidChange, [this] {
            postWeakly([](OverlayEngine& engine) {
                // Another space can show other windows and another wallpaper, so both are marked
                // for renewal before the render.
                engine.tracker_->refresh(true);
                engine.images_.clearCache();
                engine.render();
            });
        }));
    // One observer for a display change: it empties the wallpaper cache and renders once.
    wallpaperObservers_.push_back(services_.screens.observeChanges([this] {
        postWeakly([](OverlayEngine& engine) {
            engine.images_.clearCache();
            engine.render();
        });
    }));
    wallpaperObservers_.push_back(services_.wallpaper.observeChanges([this] {
        postWeakly([](OverlayEngine& engine) {
            if (engine.images_.wallpaperAnnounced(engine.snapshot(),
                                                  engine.services_.screens.screens())) {
                engine.render();
            }
        });
    }));

    settingsObserver_ = services_.settings.addObserver(
        [this] { postWeakly([](OverlayEngine& engine) { engine.applySettings(); }); });
    appearanceObserver_ = services_.appearance.observeChanges(
        [this] { postWeakly([](OverlayEngine& engine) { engine.render(); }); });
    wallpaperTimer_ =
        services_.mainLoop.schedule(kWallpaperPollInterval, kWallpaperPollTolerance, true, [this] {
            postWeakly([](OverlayEngine& engine) { engine.pollWallpaper(); });
        });
    // On the first start there are no earlier preferences to compare with, so this call goes on to
    // the first render.
    applySettings();
}

void OverlayEngine::stop() {
    wallpaperObservers_.clear();
    wallpaperTimer_.cancel();
    stopDisplayTimer();
    tracker_->stop();
    appearanceObserver_.cancel();
    if (settingsObserver_) {
        services_.settings.removeObserver(*settingsObserver_);
        settingsObserver_.reset();
    }
    briefDim_.stop();
    started_ = false;
    hideAllPanels();
}

void OverlayEngine::takeReport(const WindowTracker::Report& report) {
    lastWindows_ = report.list;
    lastActivePID_ = report.frontmostPID;
    lastDrag_ = report.drag;
    lastSwept_ = report.swept;
    // A pin goes with its window, when the list without it arrives (a hidden window stays
    // pinned where the platform tells it exists): a number given again to a new window later
    // must not find it.
    if (pins_.dropGone(*lastWindows_, report.existing.get())) {
        pinObservers_.call();
    }
}

std::optional<WindowTracker::DragTarget> OverlayEngine::dragTarget() {
    if (!followsDrags(snapshot())) {
        return std::nullopt;
    }
    const auto anchor = frontmostEligibleWindow(*lastWindows_, services_.ownPID, excludedSet());
    if (!anchor) {
        return std::nullopt;
    }
    return WindowTracker::DragTarget{anchor->windowID, anchor->bounds};
}

void OverlayEngine::applySettings() {
    if (!renderingEnabled_) {
        return;
    }
    decode();
    // Held, so that a store change made while the settings are applied cannot free them.
    const auto held = decoded_.prefs;
    const Preferences& p = *held;
    tracker_->setDragFollowEnabled(followsDrags(p));
    tracker_->setDragRefreshMode(p.dragRefreshMode);
    const bool active = isActive(p);
    if (active) {
        tracker_->start();
    } else {
        tracker_->stop();
    }
    if ((!lastPrefs_ && p.coverImageBookmark) ||
        (lastPrefs_ && lastPrefs_->coverImageBookmark != p.coverImageBookmark)) {
        images_.loadCoverImage(p.coverImageBookmark, services_.screens.screens());
    }
    const auto old = lastPrefs_;
    lastPrefs_ = p;
    if (p.fadeDuration > kLongestFade && (!old || old->fadeDuration != p.fadeDuration) &&
        services_.warn) {
        std::ostringstream line;
        line << "lumenveil: the fade duration in the settings, " << p.fadeDuration
             << " s, is longer than fades may last; they take " << kLongestFade << " s";
        services_.warn(line.str());
    }
    if (!p.allDisplays && active) {
        if (!displayTimer_.isActive()) {
            startDisplayTimer();
        }
    } else {
        stopDisplayTimer();
    }
    if (old && *old == p) {
        return;
    }
    // A strength changed from anywhere must be seen, also while the tint rests.
    if (old && old->dimIntensityLight != p.dimIntensityLight) {
        briefDim_.wake();
    }
    render();
    if (active) {
        tracker_->refresh(true);
    }
}

std::optional<ScreenInfo> OverlayEngine::activeDisplay() {
    auto& screens = services_.screens;
    const auto all = screens.screens();
    // Asked with all displays off, so this follows the single-display choice whatever the
    // preference says.
    const auto targets =
        targetScreens(all, false, services_.pointer.location(), screens.mainScreen());
    if (targets.empty()) {
        return std::nullopt;
    }
    return targets.front();
}

void OverlayEngine::startDisplayTimer() {
    // The present display is noted first, so that the first tick does not render for a display
    // that has not changed. No display at all is remembered as an empty value and compares like
    // any other.
    const auto display = activeDisplay();
    lastActiveDisplayID_ =
        display ? std::optional<std::uint32_t>(display->displayID) : std::nullopt;
    displayTimer_ =
        services_.mainLoop.schedule(kDisplayPollInterval, kDisplayPollTolerance, true, [this] {
            postWeakly([](OverlayEngine& engine) {
                const auto now = engine.activeDisplay();
                const auto id = now ? std::optional<std::uint32_t>(now->displayID) : std::nullopt;
                if (id == engine.lastActiveDisplayID_) {
                    return;
                }
                engine.lastActiveDisplayID_ = id;
                engine.render();
            });
        });
}

void OverlayEngine::stopDisplayTimer() {
    displayTimer_.cancel();
    lastActiveDisplayID_.reset();
}

void OverlayEngine::render() {
    ++renderCount_;
    decode();
    RenderFrame f(decoded_.prefs, decoded_.excluded);
    f.screens = services_.screens.screens();
    // Where the pointer is matters only when one display of several is chosen by it, and
    // asking costs a round trip to the server.
    const bool pointerMatters = !f.p.allDisplays && f.screens.size() > 1;
    f.targets = targetScreens(f.screens, f.p.allDisplays,
                              pointerMatters ? services_.pointer.location() : Point{},
                              services_.screens.mainScreen());
    f.primaryHeight = primaryDisplayHeight(f.screens);

    std::vector<Rect> displayRects;
    for (const auto& screen : f.screens) {
        // The same flip carries a rectangle either way between the two coordinate systems.
        displayRects.push_back(toScreenRect(screen.frame, f.primaryHeight));
    }
    if (isDesktopEmpty(*lastWindows_, displayRects)) {
        hideAllPanels();
        return;
    }

    for (const auto& screen : f.targets) {
        f.targetIDs.insert(screen.displayID);
    }
    f.fade = immediatePreview_ ? 0.0 : f.p.fadeDuration;
    f.strength = clampUnit(f.p.dimIntensityLight);
    const Color accent = services_.appearance.accentColor();
    f.coverColor = parseHexColor(f.p.coverColor, accent);
    f.dimColor = parseHexColor(f.p.dimColorLight, accent);

    renderCover(f);

    f.holes = chooseHoles(*lastWindows_, lastActivePID_, f.p, *f.excluded);
    const auto surfaces = enabledSurfaces(f.p);
    if (services_.panelFactory.movesHolesAtFocus() &&
        (surfaces.contains(OverlaySurface::focus) ||
         surfaces.contains(OverlaySurface::blurBackground))) {
        for (const auto& window : f.holes.candidates) {
            f.ahead.emplace_back(window.windowID,
                                 chooseHoles(raisedWindows(*lastWindows_, window.windowID),
                                             window.pid, f.p, *f.excluded));
        }
    }
    f.focusTintShown = briefDim_.tintShown(
        f.p.focusModeEnabled && f.p.briefDimEnabled, f.p.briefDimDelay,
        f.holes.anchor ? std::optional<std::uint32_t>(f.holes.anchor->windowID) : std::nullopt);

    renderBackgroundDim(f);
    renderFocus(f);
    renderBlur(f);
    updateLift(f.p, f.holes.anchor, f.screens, f.primaryHeight);
    updateBorder(f.p, f.holes.anchor, f.screens, f.primaryHeight);
}

OverlayEngine::HoleChoice OverlayEngine::chooseHoles(const std::vector<WindowRecord>& windows,
                                                     std::optional<std::int32_t> frontmostPID,
                                                     const Preferences& p,
                                                     const BundleIDSet& excluded) const {
    HoleChoice choice;
    const auto kept = KeptWindows::of(p);
    choice.candidates = holeCandidates(windows, services_.ownPID, kept);
    choice.covering = coveringCandidates(windows, services_.ownPID);
    choice.sharp = selectSharpWindows(choice.candidates, p.isolateMode, p.isolateCount,
                                      frontmostPID, excluded, services_.ownPID, pins_.ids(), kept);
    choice.anchor = frontmostEligibleWindow(windows, services_.ownPID, excluded);
    return choice;
}

void OverlayEngine::renderCover(const RenderFrame& f) {
    const bool on = enabledSurfaces(f.p).contains(OverlaySurface::desktopCover);
    if (on) {
        for (const auto& screen : f.targets) {
            auto& panel = panelFor(coverWindows_, services_.panelFactory, screen);
            panel.update(screen, f.coverColor, images_.coverImage(screen, f.p), f.p);
            // The two settings multiply: strength 0.8 with cover opacity 0.5 gives a target alpha
            // of 0.4.
            applyCoverFadeRule(panel, f.strength * clampUnit(f.p.coverOpacity), f.fade);
        }
    }
    // Runs when the surface is off as well, which is how switching it off removes its panels.
    cleanUp(coverWindows_, on, f.targetIDs, f.p.fadeDuration);
}

void OverlayEngine::renderBackgroundDim(const RenderFrame& f) {
    const bool on = enabledSurfaces(f.p).contains(OverlaySurface::backgroundDim);
    if (on) {
        for (const auto& screen : f.targets) {
            auto& panel = panelFor(backgroundDimWindows_, services_.panelFactory, screen);
            panel.update(screen, f.dimColor);
            applyBackgroundDimFadeRule(panel, f.strength, f.fade);
        }
    }
    cleanUp(backgroundDimWindows_, on, f.targetIDs, f.p.fadeDuration);
}

void OverlayEngine::renderFocus(const RenderFrame& f) {
    const bool on = enabledSurfaces(f.p).contains(OverlaySurface::focus);
    if (on) {
        const auto sharpIDs = idsOf(f.holes.sharp);
        const bool idle = isIdle(lastDrag_);
        const auto style = CutOutStyle::focus(f.p.holeCornerRadius);
        for (const auto& screen : f.targets) {
            auto& panel = panelFor(dimWindows_, services_.panelFactory, screen);
            const auto holes =
                cutOutPath(f.holes.covering, sharpIDs, screen, f.primaryHeight, style);
            panel.update(screen, f.coverColor, images_.focusBackgroundImage(screen, f.p),
                         f.dimColor, holes, idle);
            std::vector<FocusMask> ahead;
            for (const auto& [windowID, choice] : f.ahead) {
                ahead.push_back({windowID, cutOutPath(choice.covering, idsOf(choice.sharp), screen,
                                                      f.primaryHeight, style)});
            }
            panel.applyHolesAtFocus(screen, std::move(ahead));
            if (f.focusTintShown) {
                applyFocusFadeRule(panel, f.strength, f.fade);
            } else {
                applyRestingFadeRule(panel, f.fade);
            }
        }
    }
    cleanUp(dimWindows_, on, f.targetIDs, f.p.fadeDuration);
}

void OverlayEngine::renderBlur(const RenderFrame& f) {
    const bool on = enabledSurfaces(f.p).contains(OverlaySurface::blurBackground);
    if (on) {
        const auto& phase = lastDrag_;
        const auto blurSharp = withSweptWindow(
            expandSharpWindows(f.holes.sharp, f.holes.candidates, f.holes.anchor, services_.ownPID),
            lastSwept_);
        // The widened frame must reach the geometry too: the cut-out walks the candidates.
        const auto blurCandidates = withSweptWindow(f.holes.covering, lastSwept_);
        const auto blurIDs = idsOf(blurSharp);
        const bool moving = std::holds_alternative<dragphase::Dragging>(phase) ||
                            std::holds_alternative<dragphase::Settling>(phase);
        const bool skipAnimation = moving && f.p.dragRefreshMode == DragRefreshMode::maximum;
        const auto style = CutOutStyle::blur(services_.systemVersion.majorVersion(),
                                             services_.systemVersion.windowCornerRadius());
        for (const auto& screen : f.targets) {
            auto& panel = panelFor(blurWindows_, services_.panelFactory, screen);
            const auto holes = cutOutPath(blurCandidates, blurIDs, screen, f.primaryHeight, style);
            panel.update(screen, holes, !isIdle(phase));
            std::vector<FocusMask> ahead;
            for (const auto& [windowID, choice] : f.ahead) {
                const auto sharp = expandSharpWindows(choice.sharp, choice.candidates,
                                                      choice.anchor, services_.ownPID);
                ahead.push_back({windowID, cutOutPath(choice.covering, idsOf(sharp), screen,
                                                      f.primaryHeight, style)});
            }
            panel.applyHolesAtFocus(screen, std::move(ahead));
            applyBlurFadeRule(panel, f.fade, skipAnimation);
        }
    }
    cleanUp(blurWindows_, on, f.targetIDs, f.p.fadeDuration);
}

// Takes the scale of the display that shares the largest area with the frame. For a frame lying
// 300 by 500 on one display and 700 by 500 on the next, the second wins; a tie keeps the earlier
// one. Without a frame or an overlap the main display decides, then the constant. Frame and
// displays must use the same coordinates.
double OverlayEngine::backingScaleFor(const std::optional<Rect>& frame,
                                      std::span<const ScreenInfo> screens) {
    if (frame) {
        const ScreenInfo* best = nullptr;
        double bestArea = 0;
        for (const auto& screen : screens) {
            const Rect f = frame->standardized();
            const Rect s = screen.frame.standardized();
            const double w = std::min(f.maxX(), s.maxX()) - std::max(f.minX(), s.minX());
            const double h = std::min(f.maxY(), s.maxY()) - std::max(f.minY(), s.minY());
            // Both sides are tested on their own because two negative ones multiply to a positive
            // area: a display apart on both axes, with -100 and -50, would otherwise count as
            // 5000.
            if (w > 0 && h > 0 && w * h > bestArea) {
                bestArea = w * h;
                best = &screen;
            }
        }
        if (best) {
            return best->backingScale;
        }
    }
    if (const auto main = services_.screens.mainScreen()) {
        return main->backingScale;
    }
    return kFallbackBackingScale;
}

void OverlayEngine::updateLift(const Preferences& p, const std::optional<WindowRecord>& active,
                               std::span<const ScreenInfo> screens, double primaryHeight) {
    const auto& phase = lastDrag_;
    if (!decorationShown(liftWindow_, p.blurBackgroundEnabled, phase, active.has_value())) {
        return;
    }
    // Tracked bounds use the other coordinate system, so they are flipped before being compared
    // with display frames or used to place a panel.
    const Rect a = toScreenRect(active->bounds, primaryHeight);
    const auto geometry = liftGeometry(a);
    if (!liftWindow_) {
        liftWindow_ = std::make_unique<BlurActiveWindowLiftWindow>(services_.panelFactory);
    }
    // The lift sits directly above the blur panel of the display that shows the window.
    std::optional<std::uint32_t> anchorPanel;
    for (const auto& [displayID, panel] : blurWindows_) {
        const auto number = panel->panel().windowNumber();
        const auto screen =
            std::find_if(screens.begin(), screens.end(),
                         [id = displayID](const ScreenInfo& s) { return s.displayID == id; });
        // The map is ordered by display ID, so a window across two displays takes the panel with
        // the lower ID. A window number below 1 is passed over, and if no panel fits the anchor
        // stays empty.
        if (number >= 1 && screen != screens.end() && screen->frame.intersects(a)) {
            anchorPanel = number;
            break;
        }
    }
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
    // The panel is only hidden and can be used again.
    if (!(geometry.outer.width > 0) || !(geometry.outer.height > 0) ||
        !(geometry.inner.width > 0) || !(geometry.inner.height > 0)) {
        liftWindow_->panel().orderOut();
        return;
    }
    const double scale = backingScaleFor(liftWindow_->frame(), screens);
    const double radius =
        std::max(decorCornerRadius(p.activeWindowBorderCornerRadius, active->bounds.height,
                                   services_.systemVersion.majorVersion(),
                                   services_.systemVersion.windowCornerRadius()),
                 0.0);
    const Rect inner = scale > 0 ? pixelAlign(geometry.inner, scale) : geometry.inner;
    liftWindow_->update(pixelAlign(geometry.outer, scale), scale, isIdle(phase),
                        liftShadow(inner, radius), anchorPanel);
}

void OverlayEngine::updateBorder(const Preferences& p, const std::optional<WindowRecord>& active,
                                 std::span<const ScreenInfo> screens, double primaryHeight) {
    const auto& phase = lastDrag_;
    if (!decorationShown(borderWindow_, p.activeWindowBorderEnabled, phase, active.has_value())) {
        return;
    }
    // Made after the checks above, so a border that is switched off never creates a panel.
    if (!borderWindow_) {
        borderWindow_ = std::make_unique<ActiveWindowBorderWindow>(services_.panelFactory);
    }
    const Rect a = toScreenRect(active->bounds, primaryHeight);
    if (!(a.width > 0) || !(a.height > 0)) {
        borderWindow_->panel().orderOut();
        return;
    }
    const Color color =
        parseHexColor(p.activeWindowBorderColor, services_.appearance.accentColor());
    const double scale = backingScaleFor(borderWindow_->frame(), screens);
    const double radius = decorCornerRadius(p.activeWindowBorderCornerRadius, active->bounds.height,
                                            services_.systemVersion.majorVersion(),
                                            services_.systemVersion.windowCornerRadius());
    const Rect frame = pixelAlign(a, scale);
    // The stroke is drawn in the panel's own coordinates, hence the origin at 0, 0, and takes the
    // aligned size so that it matches the panel exactly.
    borderWindow_->update(frame, scale, isIdle(phase),
                          borderStroke(Rect{0, 0, frame.width, frame.height},
                                       p.activeWindowBorderWidth, radius, color),
                          active->windowID);
}

void OverlayEngine::pollWallpaper() {
    if (images_.pollWallpaper(snapshot(), services_.screens.screens())) {
        render();
    }
}

// Takes everything down with a fade of zero length, unlike cleanUp(), and forgets the panels, so
// the next render that needs one creates it anew.
void OverlayEngine::hideAllPanels() {
    const auto takeDown = [](auto& panels) {
        for (auto& [id, panel] : panels) {
            panel->fadeTo(0, 0, true);
        }
        panels.clear();
    };
    takeDown(coverWindows_);
    takeDown(backgroundDimWindows_);
    takeDown(dimWindows_);
    takeDown(blurWindows_);
    if (borderWindow_) {
        borderWindow_->panel().orderOut();
        borderWindow_.reset();
    }
    if (liftWindow_) {
        liftWindow_->panel().orderOut();
        liftWindow_.reset();
    }
}

void OverlayEngine::switchFocusMode() {
    // Copied out before the write, which makes the snapshot out of date. Applying at once, rather
    // than waiting for the observer, lets the change take effect before this returns.
    const bool wasOn = snapshot().focusModeEnabled;
    services_.settings.setBool(keys::focusModeEnabled, !wasOn);
    applySettings();
}

void OverlayEngine::toggleBlurBackground() {
    const bool wasOn = services_.settings.boolForKey(keys::blurBackgroundEnabled);
    services_.settings.setBool(keys::blurBackgroundEnabled, !wasOn);
    applySettings();
    if (!renderingEnabled_) {
        return;
    }
    // Switching on asks for a fresh look at the windows, so the holes are not cut from an old
    // report. With rendering disabled the method has already returned, having only stored the
    // setting.
    if (!wasOn) {
        tracker_->start();
        tracker_->refresh(true);
    }
    render();
}

void OverlayEngine::enableForPreview(bool focus) {
    immediatePreview_ = true;
    // A preview shows the tint even while it rests, and the wait starts over.
    const bool woke = briefDim_.wake();
    const auto renders = renderCount_;
    services_.settings.setBool(focus ? keys::focusModeEnabled : keys::dimmingEnabled, true);
    applySettings();
    if (woke && renderCount_ == renders) {
        render();
    }
    if (renderingEnabled_ && snapshot().dimIntensityLight == 0 && services_.showStrength) {
        services_.showStrength(0);
    }
    immediatePreview_ = false;
}

void OverlayEngine::adjustStrength(double delta) {
    // Steps past either end stop there: 0.95 plus 0.1 gives 1, and 0.05 minus 0.1 gives 0.
    const double strength = clampUnit(snapshot().dimIntensityLight + delta);
    services_.settings.setDouble(keys::dimIntensityLight, strength);
    // Also turns dimming on, so adjusting the strength has a visible effect even if it was off.
    enableForPreview(false);
    if (renderingEnabled_ && services_.showStrength) {
        services_.showStrength(snapshot().dimIntensityLight);
    }
}

std::optional<WindowRecord> OverlayEngine::activeWindowNow() {
    // With everything off nobody watches the windows and the last list may be old: the active
    // window is read afresh where the platform can say (a compositor that reports only while
    // watched cannot; its last list stands).
    if (!tracker_->isTracking()) {
        if (const auto now = services_.tracking.windowServer.onScreenWindows()) {
            return frontmostEligibleWindow(*now, services_.ownPID, excludedSet());
        }
    }
    return frontmostEligibleWindow(*lastWindows_, services_.ownPID, excludedSet());
}

void OverlayEngine::pinActiveWindow() {
    const auto active = activeWindowNow();
    if (!active) {
        return;
    }
    pins_.toggle(*active);
    pinObservers_.call();
    if (started_) {
        render();
    }
}

void OverlayEngine::unpinAll() {
    if (pins_.empty()) {
        return;
    }
    pins_.clear();
    pinObservers_.call();
    if (started_) {
        render();
    }
}

bool OverlayEngine::isActiveWindowPinned() {
    // Asked at every refresh of the menu: without pins, nothing is read.
    if (pins_.empty()) {
        return false;
    }
    const auto active = activeWindowNow();
    return active && pins_.contains(*active);
}

} // namespace lumenveil
