// The toplevel windows of a wlroots compositor as a taskbar sees them (wlr foreign toplevel
// management); layer surfaces, panels among them, are not toplevels:
//   toplevels list           prints "APP_ID<TAB>TITLE" for each window
//   toplevels close APP_ID   asks every window with that app id to close, as a taskbar's close
//                            does; status 1 when there is none
#include "wlr-foreign-toplevel-client-protocol.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <wayland-client.h>

namespace {

struct Toplevel {
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    std::string appId;
    std::string title;
};

struct State {
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    std::vector<std::unique_ptr<Toplevel>> toplevels;
};

void title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* text) {
    static_cast<Toplevel*>(data)->title = text;
}
void appId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* text) {
    static_cast<Toplevel*>(data)->appId = text;
}
void outputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void outputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void state(void*, zwlr_foreign_toplevel_handle_v1*, wl_array*) {}
void done(void*, zwlr_foreign_toplevel_handle_v1*) {}
void closed(void* data, zwlr_foreign_toplevel_handle_v1*) {
    static_cast<Toplevel*>(data)->appId.clear();
}
void parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

const zwlr_foreign_toplevel_handle_v1_listener kHandleListener{
    title, appId, outputEnter, outputLeave, state, done, closed, parent};

void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
              zwlr_foreign_toplevel_handle_v1* handle) {
    auto* s = static_cast<State*>(data);
    s->toplevels.push_back(std::make_unique<Toplevel>());
    s->toplevels.back()->handle = handle;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener,
                                                 s->toplevels.back().get());
}
void finished(void*, zwlr_foreign_toplevel_manager_v1*) {}

const zwlr_foreign_toplevel_manager_v1_listener kManagerListener{toplevel, finished};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t version) {
    auto* s = static_cast<State*>(data);
    if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0) {
        s->manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface,
                             version < 3 ? version : 3));
        zwlr_foreign_toplevel_manager_v1_add_listener(s->manager, &kManagerListener, s);
    }
}
void globalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener{global, globalRemove};

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command != "list" && !(command == "close" && argc > 2)) {
        std::fprintf(stderr, "usage: toplevels list | toplevels close APP_ID\n");
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "toplevels: no compositor answers\n");
        return 2;
    }
    State s;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &s);
    // The globals, then the toplevels the manager announces, then their descriptions.
    for (int i = 0; i < 3; ++i) {
        wl_display_roundtrip(display);
    }
    if (!s.manager) {
        std::fprintf(stderr, "toplevels: the compositor offers no foreign toplevel manager\n");
        return 2;
    }
    int status = 0;
    if (command == "list") {
        for (const auto& t : s.toplevels) {
            if (!t->appId.empty() || !t->title.empty()) {
                std::printf("%s\t%s\n", t->appId.c_str(), t->title.c_str());
            }
        }
    } else {
        status = 1;
        for (const auto& t : s.toplevels) {
            if (t->appId == argv[2]) {
                zwlr_foreign_toplevel_handle_v1_close(t->handle);
                status = 0;
            }
        }
        wl_display_roundtrip(display);
    }
    wl_display_disconnect(display);
    return status;
}
