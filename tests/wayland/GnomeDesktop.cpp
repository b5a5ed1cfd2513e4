#include "GnomeDesktop.h"

#include "Eventually.h"
#include "VirtualDesktop.h"
#include "platform/wayland/gnome/GnomeShellExtension.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lumenveil::testing {
namespace {

using namespace std::chrono_literals;

// The negative pid signals the whole process group, so programs that the bus or the Shell started
// end too. Setting pid to -1 makes a second call do nothing.
void stopGroup(pid_t& pid) {
    if (pid > 0) {
        ::kill(-pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

// The services the bus starts (dconf's among them) get the desktop's environment: its home and
// runtime directory, not the test's.
pid_t startBus(const DebianRoot& root, const std::string& socket, const std::string& log,
               const std::vector<std::string>& environment) {
    SpawnOptions spawning{environment, -1, log};
    spawning.processGroup = true;
    const pid_t bus = spawnProgram(
        root.command({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket}),
        spawning);
    eventually([&] { return std::filesystem::exists(socket); }, 2s, 20ms);
    return bus;
}

} // namespace

GnomeDesktop::GnomeDesktop(int monitors, int width, int height, const std::string& wallpaper,
                           const DebianRoot& root, GnomeScaling scaling)
    : root_(root) {
    namespace fs = std::filesystem;
    if (const std::string why = root_.whyNotReady(); !why.empty()) {
        why_ = why;
        return;
    }
    if (!fs::exists(root_.file("/usr/bin/gnome-shell"))) {
        why_ = "gnome-shell is not installed";
        return;
    }
    char scratch[] = "/tmp/lumenveil-gnome-XXXXXX";
    if (!::mkdtemp(scratch)) {
        why_ = "no scratch directory";
        return;
    }
    directory_ = scratch;
    ::chmod(directory_.c_str(), 0700);
    fs::create_directories(directory_ + "/home/.config");
    busAddress_ = "unix:path=" + directory_ + "/bus";
    systemBusAddress_ = "unix:path=" + directory_ + "/system-bus";
    bus_ = startBus(root_, directory_ + "/bus", directory_ + "/bus.log", ownEnvironment());
    systemBus_ = startBus(root_, directory_ + "/system-bus", directory_ + "/system-bus.log",
                          ownEnvironment());
    // The form of our extension this Shell runs, chosen as the program chooses it.
    const std::string version = runAndCapture(root_.command({"gnome-shell", "--version"}), "");
    const auto number = version.find_first_of("0123456789");
    extensionUuid_ = gnome::extensionUuid(
        number == std::string::npos ? std::nullopt : gnome::shellMajor(version.substr(number)));
    // Set before the Shell starts, which reads them once: our extension on, no banners over
    // the screen, no hot corner for a pointer pushed into the corner, no welcome tour, and a
    // wallpaper of one colour.
    const std::pair<std::string, std::string> settings[] = {
        {"org.gnome.shell enabled-extensions", "['" + extensionUuid_ + "']"},
        {"org.gnome.shell welcome-dialog-last-shown-version", "'999'"},
        {"org.gnome.desktop.notifications show-banners", "false"},
        {"org.gnome.desktop.interface enable-hot-corners", "false"},
        // Debian 13 centres new windows, one over the other: placed side by side instead.
        {"org.gnome.mutter center-new-windows", "false"},
        {"org.gnome.desktop.background picture-uri", "''"},
        {"org.gnome.desktop.background picture-uri-dark", "''"},
        {"org.gnome.desktop.background color-shading-type", "'solid'"},
        {"org.gnome.desktop.background primary-color", "'#" + wallpaper + "'"},
    };
    for (const auto& [key, value] : settings) {
        const auto space = key.find(' ');
        setSetting(key.substr(0, space), key.substr(space + 1), value);
    }
    // Every monitor at the scale, whatever its size says.
    if (scaling.factor > 1) {
        setSetting("org.gnome.desktop.interface", "scaling-factor",
                   "uint32 " + std::to_string(scaling.factor));
    }
    if (scaling.framebuffer) {
        setSetting("org.gnome.mutter", "experimental-features", "['scale-monitor-framebuffer']");
    }
    const std::string socket = "lumenveil-gnome";
    SpawnOptions spawning{ownEnvironment(), -1, directory_ + "/shell.log"};
    spawning.processGroup = true;
    std::vector<std::string> command{"gnome-shell", "--headless",        "--wayland",
                                     "--no-x11",    "--wayland-display", socket};
    for (int m = 0; m < monitors; ++m) {
        command.insert(command.end(),
                       {"--virtual-monitor", std::to_string(width) + "x" + std::to_string(height)});
    }
    shell_ = spawnProgram(root_.command(command), spawning);
    // Ready once our extension holds its name; each look is a process of its own.
    if (eventually(
            [&] {
                return runAndCapture({"env", "DBUS_SESSION_BUS_ADDRESS=" + busAddress_, "gdbus",
                                      "call", "--session", "-d", "org.freedesktop.DBus", "-o",
                                      "/org/freedesktop/DBus", "-m",
                                      "org.freedesktop.DBus.NameHasOwner",
                                      "com.quillmoor.lumenveil.Shell"},
                                     "")
                           .find("true") != std::string::npos;
            },
            30s, 50ms)) {
        display_ = socket;
    }
    if (display_.empty()) {
        why_ = "gnome-shell did not start with our extension (see " + directory_ + "/shell.log)";
        return;
    }
    int toIn[2], fromOut[2];
    if (::pipe2(toIn, O_CLOEXEC) != 0 || ::pipe2(fromOut, O_CLOEXEC) != 0) {
        why_ = "no pipes for the tool";
        return;
    }
    SpawnOptions toolSpawning{clientEnvironment(), fromOut[1], directory_ + "/tool.log"};
    toolSpawning.inputFd = toIn[0];
    const pid_t tool = spawnProgram({LUMENVEIL_GNOME_TOOL}, toolSpawning);
    ::close(toIn[0]);
    ::close(fromOut[1]);
    toolIn_ = toIn[1];
    toolOut_ = ::fdopen(fromOut[0], "r");
    char line[256] = {};
    if (tool <= 0 || !std::fgets(line, sizeof line, toolOut_) ||
        std::string(line).rfind("ready", 0) != 0) {
        why_ = std::string("the tests' tool did not start: ") + line;
        if (tool > 0) {
            ::kill(tool, SIGTERM);
            ::waitpid(tool, nullptr, 0);
        }
        return;
    }
    tool_ = tool;
    // The Shell opens the overview a moment after it starts, when no window shows: once it
    // does, Escape closes it.
    const auto overviewShows = [this] {
        return runAndCapture({"env", "DBUS_SESSION_BUS_ADDRESS=" + busAddress_, "gdbus", "call",
                              "--session", "-d", "org.gnome.Shell", "-o", "/org/gnome/Shell", "-m",
                              "org.freedesktop.DBus.Properties.Get", "org.gnome.Shell",
                              "OverviewActive"},
                             "")
                   .find("true") != std::string::npos;
    };
    eventually(overviewShows, 6s, 50ms);
    eventually(
        [&] {
            if (!overviewShows()) {
                return true;
            }
            keys({1});
            return false;
        },
        12s, 200ms);
    // Shells from 48 on give no window the first click of the tool's pointer: it goes on the
    // desktop in the first monitor's far corner, where no window is placed.
    click(width - 60, height - 60);
}

// Windows and tool go before the Shell they are connected to, and the buses after it. The
// directory is removed last, as it holds their sockets and logs.
GnomeDesktop::~GnomeDesktop() {
    for (const pid_t client : clients_) {
        ::kill(client, SIGTERM);
        ::waitpid(client, nullptr, 0);
    }
    if (toolIn_ >= 0) {
        ::close(toolIn_);
    }
    if (toolOut_) {
        std::fclose(toolOut_);
    }
    if (tool_ > 0) {
        ::kill(tool_, SIGTERM);
        ::waitpid(tool_, nullptr, 0);
    }
    stopGroup(shell_);
    stopGroup(systemBus_);
    stopGroup(bus_);
    // An empty directory_ means that none was made, so there is nothing to remove.
    if (!directory_.empty() && !std::getenv("LUMENVEIL_KEEP_GNOME")) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

// The build's share directory comes first in XDG_DATA_DIRS, so its files win over the system's.
// The empty display variables keep a surrounding desktop's displays out.
std::vector<std::string> GnomeDesktop::ownEnvironment() const {
    return {"XDG_RUNTIME_DIR=" + directory_,
            "HOME=" + directory_ + "/home",
            "XDG_CONFIG_HOME=" + directory_ + "/home/.config",
            "XDG_DATA_HOME=" + directory_ + "/home/.local/share",
            "XDG_CACHE_HOME=" + directory_ + "/home/.cache",
            "XDG_DATA_DIRS=" LUMENVEIL_SHARE ":/usr/local/share:/usr/share",
            "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
            "DBUS_SYSTEM_BUS_ADDRESS=" + systemBusAddress_,
            "WAYLAND_DISPLAY=",
            "DISPLAY="};
}

void GnomeDesktop::setSetting(const std::string& schema, const std::string& key,
                              const std::string& value) const {
    std::vector<std::string> command{"env"};
    for (const auto& entry : ownEnvironment()) {
        command.push_back(entry);
    }
    // The root's own gsettings: its schemas are its Shell's.
    const auto inRoot = root_.command({"gsettings", "set", schema, key, value});
    command.insert(command.end(), inRoot.begin(), inRoot.end());
    runAndCapture(command, "");
}

// DISPLAY and SWAYSOCK are emptied so that a client can't turn to an X server or a sway around the
// test.
std::vector<std::string> GnomeDesktop::clientEnvironment() const {
    return {"XDG_RUNTIME_DIR=" + directory_,
            "WAYLAND_DISPLAY=" + display_,
            "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
            "DBUS_SYSTEM_BUS_ADDRESS=" + systemBusAddress_,
            "XDG_DATA_DIRS=" LUMENVEIL_SHARE ":/usr/local/share:/usr/share",
            "XDG_CURRENT_DESKTOP=GNOME",
            "XDG_SESSION_TYPE=wayland",
            "QT_QPA_PLATFORM=wayland",
            "DISPLAY=",
            "SWAYSOCK="};
}

// Waits for the answer line, so the command is done with before the next one is sent. The command
// must not hold a newline, as only one answer is read. An empty string means failure.
std::string GnomeDesktop::tool(const std::string& command) const {
    if (tool_ <= 0) {
        return "";
    }
    const std::string line = command + "\n";
    if (::write(toolIn_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        return "";
    }
    char answer[256] = {};
    if (!std::fgets(answer, sizeof answer, toolOut_)) {
        return "";
    }
    std::string text(answer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    if (std::getenv("LUMENVEIL_TRACE_GNOME_TOOL")) {
        std::fprintf(stderr, "gnome tool: %s -> %s\n", command.c_str(), text.c_str());
    }
    return text;
}

// Does not wait for the window to show; a test can wait for its colour with colourBounds(). The
// log is named after the app id, which is how pressesOn() finds it.
pid_t GnomeDesktop::openWindow(const std::string& appId, const std::string& rgb) {
    const pid_t client =
        spawnProgram({LUMENVEIL_SOLID_CLIENT, appId, rgb},
                     SpawnOptions{clientEnvironment(), -1, directory_ + "/" + appId + ".log"});
    clients_.push_back(client);
    return client;
}

// Counts from the start of the log on each call, so the number is a total since the window opened.
// A missing log gives 0.
int GnomeDesktop::pressesOn(const std::string& appId) const {
    std::ifstream log(directory_ + "/" + appId + ".log");
    int presses = 0;
    for (std::string line; std::getline(log, line);) {
        presses += line == "pressed" ? 1 : 0;
    }
    return presses;
}

namespace {
// Takes four whole numbers: "10 20 300 200" becomes {10, 20, 300, 200}. An empty answer from
// tool(), or one with fewer numbers, gives nullopt.
std::optional<std::array<int, 4>> rectOf(const std::string& answer) {
    std::istringstream words(answer);
    std::array<int, 4> rect{};
    if (!(words >> rect[0] >> rect[1] >> rect[2] >> rect[3])) {
        return std::nullopt;
    }
    return rect;
}
} // namespace

std::string GnomeDesktop::extensionErrors() const {
    std::ifstream log(directory_ + "/shell.log");
    std::string errors;
    // A failure's stack names the file of the code that failed.
    const std::string ours = extensionUuid_ + "/extension.js";
    for (std::string line; std::getline(log, line);) {
        if (line.find(ours) != std::string::npos) {
            errors += line + "\n";
        }
    }
    return errors;
}

std::optional<std::array<int, 4>> GnomeDesktop::colourBounds(const std::string& rgb) const {
    return rectOf(tool("find " + rgb));
}

std::optional<std::array<int, 4>> GnomeDesktop::reportedFrame(const std::string& appId) const {
    return rectOf(tool("frame " + appId));
}

void GnomeDesktop::click(int x, int y) const {
    tool("click " + std::to_string(x) + " " + std::to_string(y));
}

// Codes follow the word in the order given, so keys({1}) sends "keys 1".
void GnomeDesktop::keys(const std::vector<int>& codes) const {
    std::string command = "keys";
    for (const int code : codes) {
        command += " " + std::to_string(code);
    }
    tool(command);
}

GnomeDesktop::Rgb GnomeDesktop::pixel(int x, int y) const {
    std::istringstream words(tool("pixel " + std::to_string(x) + " " + std::to_string(y)));
    // An empty answer leaves all three at -1, which no colour channel can be, so a failed read
    // does not pass for black.
    Rgb rgb{-1, -1, -1};
    words >> rgb.red >> rgb.green >> rgb.blue;
    return rgb;
}

void GnomeDesktop::screenshot(const std::string& file) const {
    tool("screenshot " + file);
}

} // namespace lumenveil::testing
