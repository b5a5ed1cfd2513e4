#include "platform/wayland/common/WaylandDisplay.h"

// The protocol names an argument "namespace", a keyword of C++.
#define namespace namespace_
#include "wlr-layer-shell-client-protocol.h"
#undef namespace
#include "ext-idle-notify-client-protocol.h"
#include "kde-blur-client-protocol.h"
#include "kde-idle-client-protocol.h"
#include "single-pixel-buffer-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-output-client-protocol.h"

#include <algorithm>
#include <cstring>
#include <wayland-client.h>

namespace lumenveil {
namespace {

// The output events a description is made of.
void outputGeometry(void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    std::int32_t, const char*, const char*, std::int32_t transform) {
    auto* output = static_cast<WaylandOutput*>(data);
    // The mode is told in the panel's own orientation; a quarter turn swaps its sides.
    const bool turned = transform % 2 == 1;
    if (turned != output->turned) {
        std::swap(output->pixelWidth, output->pixelHeight);
        output->turned = turned;
    }
}
void outputMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width,
                std::int32_t height, std::int32_t) {
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        auto* output = static_cast<WaylandOutput*>(data);
        output->pixelWidth = output->turned ? height : width;
        output->pixelHeight = output->turned ? width : height;
    }
}
void outputDone(void* data, wl_output*) {
    auto* output = static_cast<WaylandOutput*>(data);
    output->described = true;
    if (output->descriptionDone) {
        output->descriptionDone();
    }
}
void outputScale(void* data, wl_output*, std::int32_t factor) {
    static_cast<WaylandOutput*>(data)->scale = std::max(factor, 1);
}
void outputName(void*, wl_output*, const char*) {}
void outputDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener{outputGeometry, outputMode, outputDone,
                                         outputScale,    outputName, outputDescription};

void logicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
    auto& layout = static_cast<WaylandOutput*>(data)->layout;
    layout.x = x;
    layout.y = y;
}
void logicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
    auto& layout = static_cast<WaylandOutput*>(data)->layout;
    layout.width = width;
    layout.height = height;
}
void xdgDone(void*, zxdg_output_v1*) {}
void xdgName(void* data, zxdg_output_v1*, const char* name) {
    static_cast<WaylandOutput*>(data)->name = name ? name : "";
}
void xdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutputListener{logicalPosition, logicalSize, xdgDone, xdgName,
                                                 xdgDescription};

} // namespace

std::unique_ptr<WaylandDisplay> WaylandDisplay::connect(MainLoop& loop, const char* name) {
    wl_display* display = wl_display_connect(name);
    if (!display) {
        return nullptr;
    }
    std::unique_ptr<WaylandDisplay> result(new WaylandDisplay(loop, display));
    // The globals, then what each output says about itself.
    if (!result->roundtrip() || !result->roundtrip()) {
        return nullptr;
    }
    return result;
}

WaylandDisplay::WaylandDisplay(MainLoop& loop, wl_display* display)
    : loop_(loop)
    , display_(display) {
    registry_ = wl_display_get_registry(display_);
    static const wl_registry_listener listener{&WaylandDisplay::global,
                                               &WaylandDisplay::globalRemove};
    wl_registry_add_listener(registry_, &listener, this);
    readable_ = loop_.watchReadable(wl_display_get_fd(display_),
                                    [this, alive = std::weak_ptr<bool>(alive_)] {
                                        if (!alive.expired()) {
                                            dispatch();
                                        }
                                    });
}

WaylandDisplay::~WaylandDisplay() {
    readable_.cancel();
    if (blurManager_) {
        org_kde_kwin_blur_manager_destroy(blurManager_);
    }
    for (const auto& output : outputs_) {
        if (output->xdgOutput) {
            zxdg_output_v1_destroy(output->xdgOutput);
        }
        wl_output_release(output->output);
    }
    if (outputManager_) {
        zxdg_output_manager_v1_destroy(outputManager_);
    }
    if (layerShell_) {
        zwlr_layer_shell_v1_destroy(layerShell_);
    }
    if (idleNotifier_) {
        ext_idle_notifier_v1_destroy(idleNotifier_);
    }
    if (kdeIdle_) {
        org_kde_kwin_idle_destroy(kdeIdle_);
    }
    if (seat_) {
        wl_seat_destroy(seat_);
    }
    if (singlePixelBuffers_) {
        wp_single_pixel_buffer_manager_v1_destroy(singlePixelBuffers_);
    }
    if (viewporter_) {
        wp_viewporter_destroy(viewporter_);
    }
    if (subcompositor_) {
        wl_subcompositor_destroy(subcompositor_);
    }
    if (shm_) {
        wl_shm_destroy(shm_);
    }
    if (compositor_) {
        wl_compositor_destroy(compositor_);
    }
    wl_registry_destroy(registry_);
    wl_display_flush(display_);
    wl_display_disconnect(display_);
}

bool WaylandDisplay::reachable() {
    wl_display* display = wl_display_connect(nullptr);
    if (display) {
        wl_display_disconnect(display);
    }
    return display != nullptr;
}

void WaylandDisplay::global(void* data, wl_registry*, std::uint32_t name, const char* interface,
                            std::uint32_t version) {
    static_cast<WaylandDisplay*>(data)->bindGlobal(name, interface, version);
}

void WaylandDisplay::globalRemove(void* data, wl_registry*, std::uint32_t name) {
    static_cast<WaylandDisplay*>(data)->removeGlobal(name);
}

void WaylandDisplay::bindGlobal(std::uint32_t name, const char* interface, std::uint32_t version) {
    auto bind = [&](const wl_interface* wanted, std::uint32_t highest) {
        return wl_registry_bind(registry_, name, wanted, std::min(version, highest));
    };
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
        layerShell_ = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 3));
    } else if (std::strcmp(interface, wl_subcompositor_interface.name) == 0) {
        subcompositor_ = static_cast<wl_subcompositor*>(bind(&wl_subcompositor_interface, 1));
    } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0) {
        viewporter_ = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
    } else if (std::strcmp(interface, wp_single_pixel_buffer_manager_v1_interface.name) == 0) {
        singlePixelBuffers_ = static_cast<wp_single_pixel_buffer_manager_v1*>(
            bind(&wp_single_pixel_buffer_manager_v1_interface, 1));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat_) {
        seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 1));
    } else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
        idleNotifier_ =
            static_cast<ext_idle_notifier_v1*>(bind(&ext_idle_notifier_v1_interface, 1));
    } else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0) {
        kdeIdle_ = static_cast<org_kde_kwin_idle*>(bind(&org_kde_kwin_idle_interface, 1));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
        outputManager_ =
            static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3));
        for (const auto& output : outputs_) {
            describe(*output);
        }
    } else if (std::strcmp(interface, org_kde_kwin_blur_manager_interface.name) == 0) {
        blurManager_ =
            static_cast<org_kde_kwin_blur_manager*>(bind(&org_kde_kwin_blur_manager_interface, 1));
        blurManagerName_ = name;
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= 3) {
        auto output = std::make_unique<WaylandOutput>();
        output->globalName = name;
        output->output = static_cast<wl_output*>(bind(&wl_output_interface, 4));
        // Its size and place arrive after it: the observers hear of it once they have.
        output->descriptionDone = [this] { outputsChanged(); };
        wl_output_add_listener(output->output, &kOutputListener, output.get());
        describe(*output);
        outputs_.push_back(std::move(output));
        outputsChanged();
    }
}

void WaylandDisplay::describe(WaylandOutput& output) {
    if (outputManager_ && !output.xdgOutput) {
        output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(outputManager_, output.output);
        zxdg_output_v1_add_listener(output.xdgOutput, &kXdgOutputListener, &output);
    }
}

void WaylandDisplay::removeGlobal(std::uint32_t name) {
    if (blurManager_ && name == blurManagerName_) {
        org_kde_kwin_blur_manager_destroy(blurManager_);
        blurManager_ = nullptr;
        return;
    }
    const auto gone = std::find_if(outputs_.begin(), outputs_.end(),
                                   [name](const auto& o) { return o->globalName == name; });
    if (gone == outputs_.end()) {
        return;
    }
    if ((*gone)->xdgOutput) {
        zxdg_output_v1_destroy((*gone)->xdgOutput);
    }
    wl_output_release((*gone)->output);
    outputs_.erase(gone);
    outputsChanged();
}

void WaylandDisplay::outputsChanged() {
    if (changePosted_) {
        return;
    }
    changePosted_ = true;
    // After the round of events that describes the output to its end.
    loop_.post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) {
            changePosted_ = false;
            outputObservers_.call();
        }
    });
}

std::vector<const WaylandOutput*> WaylandDisplay::outputs() const {
    std::vector<const WaylandOutput*> result;
    for (const auto& output : outputs_) {
        if (output->described && output->layout.width > 0 && output->layout.height > 0) {
            result.push_back(output.get());
        }
    }
    return result;
}

const WaylandOutput* WaylandDisplay::output(wl_output* output) const {
    for (const auto& o : outputs_) {
        if (o->output == output) {
            return o.get();
        }
    }
    return nullptr;
}

Registration WaylandDisplay::observeOutputs(std::function<void()> handler) {
    return outputObservers_.add(std::move(handler));
}

std::vector<std::string> WaylandDisplay::missing() const {
    std::vector<std::string> names;
    if (!compositor_) {
        names.emplace_back(wl_compositor_interface.name);
    }
    if (!shm_) {
        names.emplace_back(wl_shm_interface.name);
    }
    if (!layerShell_) {
        names.emplace_back(zwlr_layer_shell_v1_interface.name);
    }
    if (!outputManager_) {
        names.emplace_back(zxdg_output_manager_v1_interface.name);
    }
    return names;
}

void WaylandDisplay::requestFlush() {
    if (flushPosted_) {
        return;
    }
    flushPosted_ = true;
    loop_.post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) {
            flushPosted_ = false;
            wl_display_flush(display_);
        }
    });
}

bool WaylandDisplay::roundtrip() {
    return wl_display_roundtrip(display_) >= 0;
}

void WaylandDisplay::dispatch() {
    // Someone else may have queued events meanwhile: those go first, then what the socket has.
    while (wl_display_prepare_read(display_) != 0) {
        wl_display_dispatch_pending(display_);
    }
    if (wl_display_read_events(display_) != 0) {
        // The compositor went away; nothing more will arrive.
        readable_.cancel();
        return;
    }
    wl_display_dispatch_pending(display_);
    wl_display_flush(display_);
}

} // namespace lumenveil
