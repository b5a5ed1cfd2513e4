#pragma once

#include "base/Geometry.h"
#include "platform/HandlerRegistry.h"
#include "platform/MainLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct ext_idle_notifier_v1;
struct org_kde_kwin_blur_manager;
struct org_kde_kwin_idle;
struct wl_compositor;
struct wl_display;
struct wl_output;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_subcompositor;
struct wp_single_pixel_buffer_manager_v1;
struct wp_viewporter;
struct zwlr_layer_shell_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace lumenveil {

// One output as the compositor describes it: its connector name and where it lies in the
// layout (logical coordinates, origin top-left, y down), and how many buffer pixels make one
// logical pixel.
struct WaylandOutput {
    std::uint32_t globalName = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    std::string name;
    Rect layout;
    int scale = 1;
    // The current mode in device pixels, as the output shows it after its rotation; 0 until
    // told.
    int pixelWidth = 0;
    int pixelHeight = 0;
    // Turned a quarter (the mode's sides swapped).
    bool turned = false;
    // Every description has arrived at least once.
    bool described = false;
    // Told each time a description is complete (the output came, moved or changed its mode).
    std::function<void()> descriptionDone;
};

// The program's own connection to the Wayland compositor, read on the main loop: the globals
// the panels need and the outputs, as they come and go.
class WaylandDisplay {
public:
    // Connects to WAYLAND_DISPLAY (or the name given); nothing when no compositor answers.
    static std::unique_ptr<WaylandDisplay> connect(MainLoop& loop, const char* name = nullptr);
    // Whether a compositor answers on WAYLAND_DISPLAY; asked before Qt starts on Wayland,
    // which aborts the process when none does.
    static bool reachable();
    ~WaylandDisplay();
    WaylandDisplay(const WaylandDisplay&) = delete;
    WaylandDisplay& operator=(const WaylandDisplay&) = delete;

    wl_display* display() const { return display_; }
    wl_compositor* compositor() const { return compositor_; }
    wl_shm* shm() const { return shm_; }
    zwlr_layer_shell_v1* layerShell() const { return layerShell_; }
    // What a panel made of pieces needs: surfaces inside its surface, and buffers stretched over
    // them. Null where the compositor lacks them: the panels are then painted whole.
    wl_subcompositor* subcompositor() const { return subcompositor_; }
    wp_viewporter* viewporter() const { return viewporter_; }
    // Buffers of one colour that take no memory; null where the compositor has none.
    wp_single_pixel_buffer_manager_v1* singlePixelBuffers() const { return singlePixelBuffers_; }
    // The first seat, and what tells of a person's input on it (see InputActivity); null where
    // the compositor has none.
    wl_seat* seat() const { return seat_; }
    ext_idle_notifier_v1* idleNotifier() const { return idleNotifier_; }
    org_kde_kwin_idle* kdeIdle() const { return kdeIdle_; }
    // KWin's blur of what lies behind a surface; null where the compositor does not blur (or
    // its blur effect is off: the global comes and goes with it).
    org_kde_kwin_blur_manager* blurManager() const { return blurManager_; }
    MainLoop& loop() const { return loop_; }

    // The outputs whose description is complete.
    std::vector<const WaylandOutput*> outputs() const;
    const WaylandOutput* output(wl_output* output) const;
    // Called on the loop after an output came, went or changed.
    Registration observeOutputs(std::function<void()> handler);
    // What panels need that the compositor does not offer; empty when nothing is missing.
    std::vector<std::string> missing() const;

    // Sends what was asked once on this turn of the loop.
    void requestFlush();
    // Waits until the compositor has answered everything asked so far.
    bool roundtrip();

private:
    WaylandDisplay(MainLoop& loop, wl_display* display);
    void bindGlobal(std::uint32_t name, const char* interface, std::uint32_t version);
    void removeGlobal(std::uint32_t name);
    void describe(WaylandOutput& output);
    void outputsChanged();
    void dispatch();

    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version);
    static void globalRemove(void* data, wl_registry* registry, std::uint32_t name);

    MainLoop& loop_;
    wl_display* display_;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    zwlr_layer_shell_v1* layerShell_ = nullptr;
    wl_subcompositor* subcompositor_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    wp_single_pixel_buffer_manager_v1* singlePixelBuffers_ = nullptr;
    wl_seat* seat_ = nullptr;
    ext_idle_notifier_v1* idleNotifier_ = nullptr;
    org_kde_kwin_idle* kdeIdle_ = nullptr;
    zxdg_output_manager_v1* outputManager_ = nullptr;
    org_kde_kwin_blur_manager* blurManager_ = nullptr;
    std::uint32_t blurManagerName_ = 0;
    std::vector<std::unique_ptr<WaylandOutput>> outputs_;
    HandlerRegistry<std::function<void()>> outputObservers_;
    Registration readable_;
    bool flushPosted_ = false;
    bool changePosted_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lumenveil
