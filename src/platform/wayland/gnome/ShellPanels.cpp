#include "platform/wayland/gnome/ShellPanels.h"

#include "base/Easing.h"
#include "platform/paint/PanelPainting.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lumenveil {
namespace {

std::string kindName(PanelKind kind) {
    switch (kind) {
    case PanelKind::focus:
        return "focus";
    case PanelKind::backgroundDim:
        return "dim";
    case PanelKind::blurBackground:
        return "blur";
    case PanelKind::desktopCover:
        return "cover";
    case PanelKind::border:
        return "border";
    case PanelKind::lift:
        return "lift";
    }
    return "focus";
}

} // namespace

// A panel's picture file. A new picture is drawn and written on the background work, and the
// file shown before stays until the new one is there; a file no longer shown is dropped, and so
// is one written for a picture superseded meanwhile or for a panel gone.
class ShellPicture {
public:
    // `ready`: told on the main loop when a new file is there.
    ShellPicture(ShellPanelFactory& factory, std::function<void()> ready)
        : factory_(factory)
        , ready_(std::move(ready)) {}
    ~ShellPicture() { set(""); }
    ShellPicture(const ShellPicture&) = delete;
    ShellPicture& operator=(const ShellPicture&) = delete;

    const std::string& file() const { return file_; }

    // `draw` runs on the background work: it must hold what it draws by value.
    void prepare(std::function<std::optional<Image>()> draw) {
        const std::uint64_t wanted = ++*latest_;
        auto write = factory_.hooks_.writePicture;
        auto drop = factory_.hooks_.dropPicture;
        runInBackground<std::string>(
            factory_.work_,
            [draw = std::move(draw), write = std::move(write)]() -> std::string {
                const auto picture = draw();
                if (!picture || picture->width <= 0 || picture->height <= 0 || !write) {
                    return "";
                }
                return write(*picture);
            },
            [this, wanted, latest = std::weak_ptr<std::uint64_t>(latest_),
             drop = std::move(drop)](std::string file) {
                const auto current = latest.lock();
                if (!current || *current != wanted) {
                    if (!file.empty() && drop) {
                        drop(file);
                    }
                    return;
                }
                set(std::move(file));
                if (ready_) {
                    ready_();
                }
            });
    }

    // No picture: the file goes, and a picture under way is dropped when written.
    void clear() {
        ++*latest_;
        set("");
    }

private:
    void set(std::string file) {
        if (!file_.empty() && file_ != file && factory_.hooks_.dropPicture) {
            factory_.hooks_.dropPicture(file_);
        }
        file_ = std::move(file);
    }

    ShellPanelFactory& factory_;
    std::function<void()> ready_;
    std::string file_;
    // The last picture asked for; a completion of an earlier one drops its file.
    std::shared_ptr<std::uint64_t> latest_ = std::make_shared<std::uint64_t>(0);
};

class ShellPanel final : public Panel {
public:
    ShellPanel(ShellPanelFactory& factory, PanelKind kind, const Rect& frame, double scale,
               std::uint32_t id)
        : factory_(factory)
        , kind_(kind)
        , frame_(frame)
        , scale_(scale)
        , id_(id)
        , picture_(factory, [this] { send(); }) {
        fade_ = AlphaFade::fixed(kind == PanelKind::border || kind == PanelKind::lift ? 1.0 : 0.0);
        factory_.everything_[id_] = [this] {
            ShellPanelState state = this->state();
            state.alpha = currentAlpha();
            if (fade_.runningAt(now())) {
                state.fade =
                    ShellPanelState::Fade{fade_.to, (fade_.start + fade_.duration - now()) * 1000};
            }
            return state;
        };
        if (kind == PanelKind::focus || kind == PanelKind::blurBackground) {
            factory_.focusShapes_[id_] = [this] { return state(); };
        }
    }

    ~ShellPanel() override {
        factory_.everything_.erase(id_);
        factory_.focusShapes_.erase(id_);
        factory_.removed(id_);
    }

    std::uint32_t windowNumber() const override { return id_; }

    void setFrame(const Rect& frame, double backingScale, bool) override {
        if (frame == frame_ && backingScale == scale_) {
            return;
        }
        const bool resized =
            frame.width != frame_.width || frame.height != frame_.height || backingScale != scale_;
        frame_ = frame;
        scale_ = backingScale;
        if (resized) {
            pictureStale_ = true;
        }
        send();
    }

    void setLevel(std::int64_t) override {}

    void setContent(const PanelContent& content) override {
        if (content == content_) {
            return;
        }
        content_ = content;
        pictureStale_ = true;
        send();
    }

    void setMask(std::optional<Region> visible) override {
        if (visible == mask_) {
            return;
        }
        mask_ = std::move(visible);
        send();
    }

    void setFocusMasks(std::vector<FocusMask> masks) override {
        if (masks == focusMasks_) {
            return;
        }
        focusMasks_ = std::move(masks);
        send();
    }

    double alpha() const override { return currentAlpha(); }

    void setAlpha(double alpha) override {
        fade_ = AlphaFade::fixed(alpha);
        alphaChanged_ = true;
        send();
    }

    void animateAlpha(double target, Seconds duration, std::function<void()> completion) override {
        fade_ = AlphaFade{currentAlpha(), target, now(), std::max(duration, 0.0)};
        alphaChanged_ = true;
        send();
        completions_.runAfter(std::max(duration, 0.0), std::move(completion));
    }

    bool isVisible() const override { return visible_; }
    void orderFront() override { show(""); }
    void orderOut() override {
        if (visible_) {
            visible_ = false;
            send();
        }
    }
    // The Shell keeps the panels over every window (or under every one), but for the border,
    // which the extension puts among the windows, just above the active one. (The lift goes
    // above our blur panel, which its place among the panels puts it over already.)
    void orderAbove(std::uint32_t windowID) override {
        const auto& name = factory_.hooks_.windowName;
        show(kind_ == PanelKind::border && name ? name(windowID) : std::string());
    }

private:
    void show(std::string above) {
        if (!visible_ || above != above_) {
            visible_ = true;
            above_ = std::move(above);
            send();
        }
    }

    Seconds now() const { return factory_.loop_.uptime(); }
    double currentAlpha() const { return fade_.alphaAt(now()); }

    ShellPanelState state() {
        ShellPanelState state;
        state.id = id_;
        state.kind = kindName(kind_);
        state.shown = visible_;
        const DesktopCoordinates coordinates =
            factory_.coordinates_ ? factory_.coordinates_() : DesktopCoordinates{};
        state.frame = coordinates.fromScreens(frame_);
        if (!visible_) {
            return state;
        }
        state.above = above_;
        const double scale = std::max(scale_, 0.01);
        const int width = static_cast<int>(std::lround(frame_.width * scale));
        const int height = static_cast<int>(std::lround(frame_.height * scale));
        state.rects =
            stageRects(panelpaint::visibleRegion(content_, mask_, scale, width, height), scale);
        state.onFocus = focusRects(scale, width, height);
        state.blur = content_.blurMaterial;
        state.color = panelpaint::flatColor(content_);
        if (state.color || width <= 0 || height <= 0) {
            picture_.clear();
            pictureStale_ = true;
            return state;
        }
        if (pictureStale_) {
            pictureStale_ = false;
            preparePicture();
        }
        state.picture = picture_.file();
        return state;
    }

    // The focus masks as the extension takes them: by the compositor's names of the windows,
    // each set of rects once (most windows' focus leaves a display as it is).
    std::vector<ShellPanelState::FocusRects> focusRects(double scale, int width, int height) {
        std::vector<ShellPanelState::FocusRects> sets;
        const auto& name = factory_.hooks_.windowName;
        for (const auto& mask : focusMasks_) {
            const std::string window = name ? name(mask.windowID) : std::string();
            if (window.empty()) {
                continue;
            }
            auto rects = stageRects(
                panelpaint::visibleRegion(content_, mask.visible, scale, width, height), scale);
            const auto same = std::find_if(
                sets.begin(), sets.end(), [&rects](const auto& set) { return set.rects == rects; });
            if (same != sets.end()) {
                same->windows.push_back(window);
            } else {
                sets.push_back({{window}, std::move(rects)});
            }
        }
        return sets;
    }

    // The picture at the stage's own density, which is less than the panel's scale where the
    // stage is in device pixels.
    void preparePicture() {
        const double scale = std::max(scale_, 0.01);
        double density = scale;
        if (factory_.hooks_.monitorAt) {
            const DesktopCoordinates coordinates =
                factory_.coordinates_ ? factory_.coordinates_() : DesktopCoordinates{};
            if (const auto monitor = factory_.hooks_.monitorAt(coordinates.fromScreens(frame_))) {
                density = monitor->scale.pixelsPerUnit;
            }
        }
        const int width = static_cast<int>(std::lround(frame_.width * density));
        const int height = static_cast<int>(std::lround(frame_.height * density));
        const double liftScale = content_.contentsScale * density / scale;
        picture_.prepare([content = content_, width, height, liftScale] {
            return content.lift ? std::optional<Image>(panelpaint::liftPicture(
                                      *content.lift, liftScale, width, height))
                                : panelpaint::imagePicture(content, width, height);
        });
    }

    void send() {
        ShellPanelState state = this->state();
        if (alphaChanged_) {
            alphaChanged_ = false;
            state.alpha = fade_.runningAt(now()) ? fade_.from : fade_.to;
            if (fade_.runningAt(now())) {
                state.fade = ShellPanelState::Fade{fade_.to, fade_.duration * 1000};
            }
        }
        factory_.changed(id_, state);
    }

    ShellPanelFactory& factory_;
    PanelKind kind_;
    Rect frame_;
    double scale_;
    std::uint32_t id_;
    PanelContent content_;
    std::optional<Region> mask_;
    std::vector<FocusMask> focusMasks_;
    // The picture asked for is not the content's or the frame's any more.
    bool pictureStale_ = true;
    ShellPicture picture_;
    AlphaFade fade_ = AlphaFade::fixed(0);
    bool alphaChanged_ = true;
    bool visible_ = false;
    std::string above_;
    DelayedTasks completions_{factory_.loop_};
};

class ShellHudPanel final : public HudPanel {
public:
    ShellHudPanel(ShellPanelFactory& factory, std::uint32_t id)
        : factory_(factory)
        , id_(id)
        , picture_(factory, [this] { send(); }) {
        factory_.everything_[id_] = [this] { return state(true); };
    }
    ~ShellHudPanel() override {
        factory_.everything_.erase(id_);
        factory_.removed(id_);
    }

    void setText(const std::string& text) override {
        text_ = text;
        redraw();
        send();
    }
    void setOrigin(Point origin) override {
        origin_ = origin;
        redraw();
        send();
    }
    void orderFront() override {
        visible_ = true;
        send();
    }
    void orderOut() override {
        visible_ = false;
        send();
    }
    bool isVisible() const override { return visible_; }

private:
    // Where the display lies on the stage, and its picture's pixels to one of its points: on a
    // monitor the stage lays out in device pixels, it is as many units larger as the Shell draws
    // its own things, and its picture has as many pixels as the monitor shows.
    std::pair<Rect, double> placement() const {
        const DesktopCoordinates coordinates =
            factory_.coordinates_ ? factory_.coordinates_() : DesktopCoordinates{};
        const Rect points = coordinates.fromScreens(
            Rect{origin_.x, origin_.y, HudPanel::kWidth, HudPanel::kHeight});
        const auto monitor =
            factory_.hooks_.monitorAt ? factory_.hooks_.monitorAt(points) : std::nullopt;
        if (!monitor) {
            return {points, 1};
        }
        return {onMonitorInStageUnits(points, monitor->frame, monitor->scale.unitsPerPoint),
                monitor->scale.pixelsPerPoint()};
    }

    // A new picture when the text or the monitor's scale changed. Drawn here, where the
    // toolkit's fonts live; written on the background work.
    void redraw() {
        const double scale = placement().second;
        if (text_ == drawnText_ && scale == drawnScale_) {
            return;
        }
        drawnText_ = text_;
        drawnScale_ = scale;
        auto picture = std::make_shared<const Image>(
            factory_.hooks_.hudPicture ? factory_.hooks_.hudPicture(text_, scale) : Image{});
        if (picture->width <= 0 || picture->height <= 0) {
            picture_.clear();
            return;
        }
        picture_.prepare([picture] { return std::optional<Image>(*picture); });
    }

    ShellPanelState state(bool withAlpha) const {
        ShellPanelState state;
        state.id = id_;
        state.kind = "hud";
        state.shown = visible_ && !picture_.file().empty();
        state.frame = placement().first;
        state.rects = {Rect{0, 0, state.frame.width, state.frame.height}};
        state.picture = picture_.file();
        if (withAlpha) {
            state.alpha = 1;
        }
        return state;
    }
    void send() {
        factory_.changed(id_, state(!alphaSent_));
        alphaSent_ = true;
    }

    ShellPanelFactory& factory_;
    std::uint32_t id_;
    ShellPicture picture_;
    std::string text_;
    std::string drawnText_;
    double drawnScale_ = 0;
    Point origin_;
    bool visible_ = false;
    bool alphaSent_ = false;
};

ShellPanelFactory::ShellPanelFactory(MainLoop& loop, BackgroundWork& work,
                                     std::function<DesktopCoordinates()> coordinates, Hooks hooks)
    : loop_(loop)
    , work_(work)
    , coordinates_(std::move(coordinates))
    , hooks_(std::move(hooks)) {}

ShellPanelFactory::~ShellPanelFactory() = default;

std::unique_ptr<Panel> ShellPanelFactory::createPanel(PanelKind kind, const Rect& frame,
                                                      double backingScale) {
    return std::make_unique<ShellPanel>(*this, kind, frame, backingScale, nextId_++);
}

std::unique_ptr<HudPanel> ShellPanelFactory::createHudPanel() {
    return std::make_unique<ShellHudPanel>(*this, nextId_++);
}

void ShellPanelFactory::changed(std::uint32_t id, const ShellPanelState& state) {
    owed_.erase(id);
    auto [it, inserted] = pending_.try_emplace(id, state);
    if (!inserted) {
        // An alpha or fade not sent yet stays wanted.
        const auto alpha = state.alpha ? state.alpha : it->second.alpha;
        const auto fade = state.alpha ? state.fade : it->second.fade;
        it->second = state;
        it->second.alpha = alpha;
        it->second.fade = fade;
    }
    flushSoon();
}

void ShellPanelFactory::removed(std::uint32_t id) {
    pending_.erase(id);
    removed_.push_back(id);
    flushSoon();
}

void ShellPanelFactory::sendEverything() {
    for (const auto& [id, state] : everything_) {
        pending_[id] = state();
    }
    flushSoon();
}

void ShellPanelFactory::resendFocusShapes() {
    for (const auto& entry : focusShapes_) {
        owed_.insert(entry.first);
    }
    owedWait_ = loop_.schedule(kAnswerWait, 0, false, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) {
            return;
        }
        for (const auto id : std::set<std::uint32_t>(std::exchange(owed_, {}))) {
            if (const auto shape = focusShapes_.find(id); shape != focusShapes_.end()) {
                changed(id, shape->second());
            }
        }
    });
}

void ShellPanelFactory::flushSoon() {
    if (flushPosted_) {
        return;
    }
    flushPosted_ = true;
    loop_.post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) {
            flush();
        }
    });
}

void ShellPanelFactory::flush() {
    flushPosted_ = false;
    if (pending_.empty() && removed_.empty()) {
        return;
    }
    std::vector<ShellPanelState> panels;
    panels.reserve(pending_.size());
    for (auto& [id, state] : pending_) {
        panels.push_back(std::move(state));
    }
    const std::string changes = shellChanges(panels, removed_);
    pending_.clear();
    removed_.clear();
    if (hooks_.send) {
        hooks_.send(changes);
    }
}

} // namespace lumenveil
