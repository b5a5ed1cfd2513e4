#include "SwayDesktop.h"

#include "Eventually.h"
#include "VirtualDesktop.h"
#include "wlr-virtual-pointer-client-protocol.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <wayland-client.h>

namespace lumenveil::testing {
namespace {

// The seat and the virtual pointers of a connection's compositor.
struct PointerGlobals {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

void pointerGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                   std::uint32_t) {
    auto* globals = static_cast<PointerGlobals*>(data);
    if (std::string_view(interface) == wl_seat_interface.name && !globals->seat) {
        globals->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::string_view(interface) == zwlr_virtual_pointer_manager_v1_interface.name) {
        globals->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}

void pointerGlobalRemoved(void*, wl_registry*, std::uint32_t) {}

// The first entry of the directory whose name starts so, or "".
std::string entryStarting(const std::string& directory, const std::string& prefix) {
    std::error_code error;
    // With the error code, a directory that cannot be opened yields no entries instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        // A Wayland socket such as wayland-1 has a wayland-1.lock beside it, which must not be
        // taken for the display name.
        if (name.rfind(prefix, 0) == 0 && name.find(".lock") == std::string::npos) {
            return name;
        }
    }
    return "";
}

} // namespace

SwayDesktop::SwayDesktop(int width, int height, const std::string& configuration,
                         const DebianRoot& root)
    : root_(root) {
    const passwd* nobody = ::getpwnam("nobody");
    if (!root_.whyNotReady().empty()) {
        return;
    }
    char scratch[] = "/tmp/lumenveil-sway-XXXXXX";
    if (!nobody || !::mkdtemp(scratch)) {
        return;
    }
    directory_ = scratch;
    std::ofstream(directory_ + "/config")
        << "output HEADLESS-1 resolution " << width << "x" << height << "\n"
        << "xwayland disable\n"
        << configuration << "\n";
    ::chmod((directory_ + "/config").c_str(), 0644);
    if (::chown(directory_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 ||
        ::chmod(directory_.c_str(), 0700) != 0) {
        return;
    }
    const std::string uid = std::to_string(nobody->pw_uid);
    const std::string gid = std::to_string(nobody->pw_gid);
    // No SWAYSOCK: an empty one would be taken for the socket's path.
    sway_ = spawnProgram(root_.command({"setpriv", "--reuid=" + uid, "--regid=" + gid,
                                        "--clear-groups", "sway", "-c", directory_ + "/config"}),
                         SpawnOptions{{"XDG_RUNTIME_DIR=" + directory_, "HOME=" + directory_,
                                       "WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                                       "WLR_LIBINPUT_NO_DEVICES=1", "WAYLAND_DISPLAY=", "DISPLAY="},
                                      -1,
                                      directory_ + "/sway.log",
                                      -1,
                                      true});
    // Answers once its output is there.
    const auto answers = [&] {
        const std::string ipc = entryStarting(directory_, "sway-ipc.");
        const std::string display = entryStarting(directory_, "wayland-");
        if (ipc.empty() || display.empty()) {
            return false;
        }
        socket_ = directory_ + "/" + ipc;
        display_ = display;
        if (command("nop").find("success") != std::string::npos) {
            return true;
        }
        socket_.clear();
        return false;
    };
    if (sway_ > 0 && eventually(answers, std::chrono::seconds(8), std::chrono::milliseconds(20))) {
        clients_.push_back(
            spawnProgram({LUMENVEIL_VIRTUAL_POINTER},
                         SpawnOptions{clientEnvironment(), -1, directory_ + "/pointer.log"}));
        waitForPointer();
    }
}

// Clients end first, while their compositor still runs; the directory goes last, as it holds the
// sockets and logs.
SwayDesktop::~SwayDesktop() {
    for (const pid_t client : clients_) {
        ::kill(client, SIGTERM);
        ::waitpid(client, nullptr, 0);
    }
    stop();
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

std::string SwayDesktop::whyNotRunning() const {
    if (isRunning()) {
        return "";
    }
    if (const std::string why = root_.whyNotReady(); !why.empty()) {
        return why;
    }
    return "no headless sway" + (root_.isHost() ? std::string() : " in " + root_.name()) +
           " (sway and setpriv missing?" +
           (directory_.empty() ? std::string(")") : " see " + directory_ + "/sway.log)");
}

// Until the seat has it: a click before then would only move sway's focus.
void SwayDesktop::waitForPointer() const {
    eventually(
        [&] {
            const auto seats = nlohmann::json::parse(
                runAndCapture({"swaymsg", "-s", socket_, "-t", "get_seats", "-r"}, ""), nullptr,
                false);
            return seats.is_array() && !seats.empty() && seats[0].is_object() &&
                   (seats[0].value("capabilities", 0) & 1) != 0;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(20));
}

std::vector<std::chrono::steady_clock::time_point>
SwayDesktop::drag(int x, int y, int dx, int dy, int steps,
                  std::chrono::microseconds interval) const {
    std::vector<std::chrono::steady_clock::time_point> sent;
    wl_display* display = wl_display_connect(displayPath().c_str());
    if (!display) {
        return sent;
    }
    PointerGlobals globals;
    wl_registry* registry = wl_display_get_registry(display);
    static const wl_registry_listener listener{pointerGlobal, pointerGlobalRemoved};
    wl_registry_add_listener(registry, &listener, &globals);
    wl_display_roundtrip(display);
    // Places are given against the layout's extent, which sway maps the pointer to.
    const auto tree = nlohmann::json::parse(
        runAndCapture({"swaymsg", "-s", socket_, "-t", "get_tree", "-r"}, ""), nullptr, false);
    const int width = tree.is_object() ? tree["rect"].value("width", 0) : 0;
    const int height = tree.is_object() ? tree["rect"].value("height", 0) : 0;
    if (globals.manager && width > 0 && height > 0) {
        zwlr_virtual_pointer_v1* pointer =
            zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager, globals.seat);
        std::uint32_t time = 0;
        const auto moveTo = [&](int px, int py) {
            zwlr_virtual_pointer_v1_motion_absolute(
                pointer, time += 8, static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py),
                static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
            zwlr_virtual_pointer_v1_frame(pointer);
        };
        // BTN_LEFT.
        constexpr std::uint32_t kLeft = 0x110;
        moveTo(x, y);
        wl_display_roundtrip(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        zwlr_virtual_pointer_v1_button(pointer, time += 8, kLeft, WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto next = std::chrono::steady_clock::now();
        for (int i = 1; i <= steps; ++i) {
            std::this_thread::sleep_until(next);
            moveTo(x + dx * i, y + dy * i);
            wl_display_flush(display);
            sent.push_back(std::chrono::steady_clock::now());
            next += interval;
        }
        zwlr_virtual_pointer_v1_button(pointer, time += 8, kLeft, WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer);
        zwlr_virtual_pointer_v1_destroy(pointer);
        wl_display_roundtrip(display);
    }
    if (globals.manager) {
        zwlr_virtual_pointer_manager_v1_destroy(globals.manager);
    }
    if (globals.seat) {
        wl_seat_destroy(globals.seat);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return sent;
}

// Counts the lines that are exactly "pressed" in the log openWindow() names after the app id; a
// missing log gives 0.
int SwayDesktop::pressesOn(const std::string& appId) const {
    std::ifstream log(directory_ + "/" + appId + ".log");
    int presses = 0;
    for (std::string line; std::getline(log, line);) {
        presses += line == "pressed" ? 1 : 0;
    }
    return presses;
}

// The negative pid signals sway's whole process group, while waitpid reaps sway alone. Resetting
// sway_ makes a second call, such as the destructor's, do nothing.
void SwayDesktop::stop() {
    if (sway_ > 0) {
        ::kill(-sway_, SIGTERM);
        ::waitpid(sway_, nullptr, 0);
        sway_ = -1;
    }
}

// display_ is a bare socket name that clients look up in XDG_RUNTIME_DIR, so the two entries
// belong together.
std::vector<std::string> SwayDesktop::clientEnvironment() const {
    return {"XDG_RUNTIME_DIR=" + directory_, "WAYLAND_DISPLAY=" + display_, "SWAYSOCK=" + socket_,
            "QT_QPA_PLATFORM=wayland", "DISPLAY="};
}

std::string SwayDesktop::command(const std::string& text) const {
    return runAndCapture({"swaymsg", "-s", socket_, text}, "");
}

// Searches sway's tree depth first and keeps the first match; once found is set, the remaining
// visits return at once.
std::optional<std::array<int, 4>> SwayDesktop::windowRect(const std::string& appId) const {
    const auto tree = nlohmann::json::parse(
        runAndCapture({"swaymsg", "-s", socket_, "-t", "get_tree", "-r"}, ""), nullptr, false);
    std::optional<std::array<int, 4>> found;
    std::function<void(const nlohmann::json&)> visit = [&](const nlohmann::json& node) {
        if (!node.is_object() || found) {
            return;
        }
        // Containers and outputs have no app id, so the type is checked before the string is read.
        if (node.value("app_id", nlohmann::json()).is_string() &&
            node["app_id"].get<std::string>() == appId && node.contains("rect")) {
            const auto& r = node["rect"];
            found = std::array<int, 4>{r.value("x", 0), r.value("y", 0), r.value("width", 0),
                                       r.value("height", 0)};
            return;
        }
        // sway lists floating windows apart from the tiled ones.
        for (const char* children : {"nodes", "floating_nodes"}) {
            if (node.contains(children) && node[children].is_array()) {
                for (const auto& child : node[children]) {
                    visit(child);
                }
            }
        }
    };
    visit(tree);
    return found;
}

SwayDesktop::Rgb SwayDesktop::pixel(int x, int y) const {
    // A one-pixel binary PPM: its three last bytes are the colour.
    const std::string ppm = runAndCapture(
        {"env", "XDG_RUNTIME_DIR=" + directory_, "WAYLAND_DISPLAY=" + display_, "grim", "-g",
         std::to_string(x) + "," + std::to_string(y) + " 1x1", "-t", "ppm", "-"},
        "");
    // Without a PPM header grim failed, and Rgb's defaults of -1 say so.
    if (ppm.size() < 3 || ppm.rfind("P6", 0) != 0) {
        return Rgb{};
    }
    // Unsigned, so that a full channel reads as 255 and not -1.
    const auto* bytes = reinterpret_cast<const unsigned char*>(ppm.data() + ppm.size() - 3);
    return Rgb{bytes[0], bytes[1], bytes[2]};
}

SwayDesktop::Screen SwayDesktop::screen() const {
    const std::string ppm = runAndCapture({"env", "XDG_RUNTIME_DIR=" + directory_,
                                           "WAYLAND_DISPLAY=" + display_, "grim", "-t", "ppm", "-"},
                                          "");
    // "P6\n<width> <height>\n255\n" and the bytes.
    Screen screen;
    int maximum = 0;
    int header = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &screen.width, &screen.height, &maximum,
                    &header) != 3 ||
        maximum != 255) {
        return Screen{};
    }
    const std::size_t count = static_cast<std::size_t>(screen.width) * screen.height;
    const auto* bytes = reinterpret_cast<const unsigned char*>(ppm.data() + header + 1);
    if (ppm.size() < header + 1 + count * 3) {
        return Screen{};
    }
    screen.pixels.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        screen.pixels.push_back(Rgb{bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]});
    }
    return screen;
}

void SwayDesktop::screenshot(const std::string& file) const {
    runAndCapture(
        {"env", "XDG_RUNTIME_DIR=" + directory_, "WAYLAND_DISPLAY=" + display_, "grim", file}, "");
}

// Returns before the window is on screen, so callers poll for it. The pid stays in clients_, and
// the destructor ends and reaps it.
pid_t SwayDesktop::openWindow(const std::string& appId, const std::string& rgb) {
    const pid_t client =
        spawnProgram({LUMENVEIL_SOLID_CLIENT, appId, rgb},
                     SpawnOptions{clientEnvironment(), -1, directory_ + "/" + appId + ".log"});
    clients_.push_back(client);
    return client;
}

// Each channel is compared on its own, bounds included: at tolerance 4, 137 matches 133 but not
// 132.
bool near(const SwayDesktop::Rgb& a, const SwayDesktop::Rgb& b, int tolerance) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
}

// A failed read prints as (-1, -1, -1), which tells it from black.
std::string describe(const SwayDesktop::Rgb& c) {
    return "(" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " +
           std::to_string(c.blue) + ")";
}

} // namespace lumenveil::testing
