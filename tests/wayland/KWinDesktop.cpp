#include "KWinDesktop.h"

#include "Eventually.h"
#include "VirtualDesktop.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace lumenveil::testing {
namespace {

using namespace std::chrono_literals;

// The root whose sway a KWin of a root runs in.
constexpr const char* kNestRoot = "sid";

// Plasma 6 renamed the window list.
constexpr const char* kWindowList =
    "var l = workspace.windowList ? workspace.windowList() : workspace.clientList();\n";

// Works only for a process started with processGroup set, since the negative pid addresses the
// group it leads. The guard matters: kill with 0 would signal the test's own group. Resetting pid
// to -1 makes a second call do nothing.
void stopGroup(pid_t& pid) {
    if (pid > 0) {
        ::kill(-pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

} // namespace

KWinDesktop::KWinDesktop(int width, int height, const std::string& wallpaper,
                         const DebianRoot& root, int outputs)
    : root_(root)
    , width_(width)
    , height_(height)
    , outputs_(outputs)
    , pointer_{width - 1, height - 1} {
    if (const std::string why = root_.whyNotReady(); !why.empty()) {
        why_ = why;
        return;
    }
    std::string parent;
    if (!root_.isHost()) {
        // KWin fills the sway's only output; its window has no border of sway's. The sway is
        // unstable's whatever KWin's root: under sway 1.10 a nested KWin 6.3 stops painting
        // after a few frames until a new window comes (seen 5 runs in 10). Several outputs are
        // as many windows (titled by KWin's output names, WL-0 and on), each filling an output
        // of the sway's laid out as KWin lays out its own: sway's layout is KWin's.
        std::string rules = "default_border none\n";
        for (int o = 1; o < outputs; ++o) {
            rules += "for_window [title=\"KDE Wayland Compositor WL-" + std::to_string(o) +
                     " \"] move container to output HEADLESS-" + std::to_string(o + 1) + "\n";
        }
        rules += "for_window [title=\".*\"] fullscreen enable";
        host_ = std::make_unique<SwayDesktop>(width, height, rules, DebianRoot::named(kNestRoot));
        if (!host_->isRunning()) {
            why_ = "no sway to run KWin in: " + host_->whyNotRunning();
            return;
        }
        for (int o = 1; o < outputs; ++o) {
            host_->command("create_output");
            host_->command("output HEADLESS-" + std::to_string(o + 1) + " resolution " +
                           std::to_string(width) + "x" + std::to_string(height) + " position " +
                           std::to_string(width * o) + " 0");
        }
        if (outputs > 1) {
            host_->command("output HEADLESS-1 position 0 0");
        }
        parent = host_->displayPath();
    }
    char scratch[] = "/tmp/lumenveil-kwin-XXXXXX";
    if (!::mkdtemp(scratch)) {
        why_ = "no scratch directory";
        return;
    }
    directory_ = scratch;
    namespace fs = std::filesystem;
    std::error_code error;
    fs::copy_file(root_.file("/usr/bin/kwin_wayland"), directory_ + "/kwin_wayland", error);
    if (error) {
        why_ = "kwin_wayland is not installed";
        return;
    }
    ::chmod(directory_.c_str(), 0700);
    fs::create_directories(directory_ + "/home/.config");
    fs::create_directories(directory_ + "/home/.local/share/applications");
    // KWin grants its fake input to programs whose desktop file asks for it.
    std::ofstream(directory_ + "/home/.local/share/applications/lumenveil-kwin-tool.desktop")
        << "[Desktop Entry]\nType=Application\nName=Lumenveil test tool\nNoDisplay=true\n"
        << "Exec=" << LUMENVEIL_KWIN_TOOL << "\n"
        << "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n";
    // No animations: a window shows at once, and a screenshot sees it as it is.
    std::ofstream(directory_ + "/home/.config/kdeglobals") << "[KDE]\nAnimationDurationFactor=0\n";
    // KWin leaves its blur off where it renders in software, as here. A dragged window
    // follows the pointer exactly: no edge holds it (KWin's snapping, 10 pixels by default).
    std::ofstream(directory_ + "/home/.config/kwinrc")
        << "[Plugins]\nblurEnabled=true\n"
        << "[Windows]\nBorderSnapZone=0\nWindowSnapZone=0\nCenterSnapZone=0\n";
    const std::string bus = directory_ + "/bus";
    SpawnOptions busSpawning{{}, -1, directory_ + "/bus.log"};
    busSpawning.processGroup = true;
    bus_ = spawnProgram(
        root_.command({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus}),
        busSpawning);
    eventually([&] { return fs::exists(bus); }, 2s, 20ms);
    busAddress_ = "unix:path=" + bus;
    const std::string socket = "lumenveil-kwin";
    SpawnOptions spawning{
        {"XDG_RUNTIME_DIR=" + directory_, "HOME=" + directory_ + "/home",
         "XDG_CONFIG_HOME=" + directory_ + "/home/.config",
         "XDG_DATA_HOME=" + directory_ + "/home/.local/share",
         "XDG_CACHE_HOME=" + directory_ + "/home/.cache", "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
         "LIBGL_ALWAYS_SOFTWARE=1", "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1",
         // KWin 6 finds the tool's desktop file only through a menu that a
         // bare root lacks: its fake input is granted to every client.
         "KWIN_WAYLAND_NO_PERMISSION_CHECKS=" + std::string(root.isHost() ? "" : "1"),
         // KWin 6 ends at start when it takes itself for a Plasma session's.
         "XDG_CURRENT_DESKTOP=", "KDE_FULL_SESSION=", "WAYLAND_DISPLAY=" + parent,
         "DISPLAY=", "QT_QPA_PLATFORM="},
        -1,
        directory_ + "/kwin.log"};
    spawning.processGroup = true;
    std::vector<std::string> command{directory_ + "/kwin_wayland"};
    if (parent.empty()) {
        command.push_back("--virtual");
    }
    command.insert(command.end(), {"--output-count", std::to_string(outputs)});
    command.insert(command.end(), {"--width", std::to_string(width), "--height",
                                   std::to_string(height), "--no-lockscreen", "--socket", socket});
    kwin_ = spawnProgram(root_.command(command), spawning);
    // Ready once its scripting answers on the bus; each look is a process of its own.
    if (eventually(
            [&] {
                return fs::exists(directory_ + "/" + socket) &&
                       runAndCapture({"env", "DBUS_SESSION_BUS_ADDRESS=" + busAddress_, "gdbus",
                                      "call", "--session", "-d", "org.kde.KWin", "-o", "/Scripting",
                                      "-m", "org.kde.kwin.Scripting.isScriptLoaded", "none"},
                                     "")
                               .find("false") != std::string::npos;
            },
            30s, 50ms)) {
        display_ = socket;
    }
    if (display_.empty()) {
        why_ = "kwin_wayland did not start (see " + directory_ + "/kwin.log)";
        return;
    }
    clients_.push_back(
        spawnProgram({LUMENVEIL_KWIN_TOOL, "wallpaper", wallpaper},
                     SpawnOptions{clientEnvironment(), -1, directory_ + "/wallpaper.log"}));
    // Until the wallpaper shows (through the tool's screenshots, until they answer at all).
    const Rgb wallpaperColour{std::stoi(wallpaper.substr(0, 2), nullptr, 16),
                              std::stoi(wallpaper.substr(2, 2), nullptr, 16),
                              std::stoi(wallpaper.substr(4, 2), nullptr, 16)};
    const auto shows = [&] {
        const Rgb c = pixel(2, 2);
        return host_ ? near(c, wallpaperColour, 2) : c.red >= 0;
    };
    eventually(shows, 15s, 50ms);
}

KWinDesktop::~KWinDesktop() {
    for (const pid_t client : clients_) {
        ::kill(client, SIGTERM);
        ::waitpid(client, nullptr, 0);
    }
    stopGroup(kwin_);
    stopGroup(bus_);
    host_.reset();
    if (!directory_.empty() && !std::getenv("LUMENVEIL_KEEP_KWIN")) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

std::vector<std::string> KWinDesktop::clientEnvironment() const {
    return {"XDG_RUNTIME_DIR=" + directory_,
            "WAYLAND_DISPLAY=" + display_,
            "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
            "XDG_CURRENT_DESKTOP=KDE",
            "XDG_SESSION_TYPE=wayland",
            "QT_QPA_PLATFORM=wayland",
            "DISPLAY=",
            "SWAYSOCK="};
}

// The env command takes the leading NAME=value words as variables and runs the first word without
// an equals sign, so every entry must come before the tool's path.
std::string KWinDesktop::tool(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{"env"};
    for (const auto& entry : clientEnvironment()) {
        command.push_back(entry);
    }
    command.push_back("HOME=" + directory_ + "/home");
    command.push_back(LUMENVEIL_KWIN_TOOL);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runAndCapture(command, "");
}

// The pid stays in clients_, and the destructor signals and reaps it, so a caller must not wait
// for it itself. The log is named after appId, which is how pressesOn finds it.
pid_t KWinDesktop::openWindow(const std::string& appId, const std::string& rgb) {
    const pid_t client =
        spawnProgram({LUMENVEIL_SOLID_CLIENT, appId, rgb},
                     SpawnOptions{clientEnvironment(), -1, directory_ + "/" + appId + ".log"});
    clients_.push_back(client);
    return client;
}

void KWinDesktop::openDock(const std::string& rgb, int output) {
    clients_.push_back(
        spawnProgram({LUMENVEIL_KWIN_TOOL, "dock", rgb, std::to_string(output)},
                     SpawnOptions{clientEnvironment(), -1,
                                  directory_ + "/dock-" + std::to_string(output) + ".log"}));
}

// Counts the lines that are exactly "pressed" over the whole log, so a test of one click compares
// the numbers before and after. A missing log gives 0.
int KWinDesktop::pressesOn(const std::string& appId) const {
    std::ifstream log(directory_ + "/" + appId + ".log");
    int presses = 0;
    for (std::string line; std::getline(log, line);) {
        presses += line == "pressed" ? 1 : 0;
    }
    return presses;
}

void KWinDesktop::runScript(const std::string& text) const {
    static std::atomic<int> count{0};
    const std::string file = directory_ + "/script-" + std::to_string(++count) + ".js";
    std::ofstream(file) << text;
    tool({"script", file, directory_ + "/kwin.log"});
}

std::optional<std::array<int, 4>> KWinDesktop::windowRect(const std::string& appId) const {
    // The script says it in KWin's log, under a mark of this question's own.
    const std::string mark = "lumenveil-rect-" + std::to_string(std::random_device()());
    runScript(std::string(kWindowList) +
              "for (var i = 0; i < l.length; ++i) {\n"
              "  var g = l[i].frameGeometry;\n"
              "  if (l[i].resourceClass == \"" +
              appId +
              "\")\n"
              "    print(\"" +
              mark +
              " \" + g.x + \" \" + g.y + \" \" + g.width + \" \" + g.height);\n"
              "}\n");
    // The script has run when runScript returns: its line is in the log, if there is one.
    std::ifstream log(directory_ + "/kwin.log");
    for (std::string line; std::getline(log, line);) {
        const auto at = line.find(mark);
        std::istringstream numbers(at == std::string::npos ? "" : line.substr(at + mark.size()));
        double x, y, w, h;
        if (numbers >> x >> y >> w >> h) {
            return std::array<int, 4>{static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                                      static_cast<int>(h)};
        }
    }
    return std::nullopt;
}

void KWinDesktop::place(const std::string& appId, int x, int y, int width, int height) const {
    runScript(std::string(kWindowList) +
              "for (var i = 0; i < l.length; ++i)\n"
              "  if (l[i].resourceClass == \"" +
              appId +
              "\")\n"
              "    l[i].frameGeometry = {x: " +
              std::to_string(x) + ", y: " + std::to_string(y) +
              ", width: " + std::to_string(width) + ", height: " + std::to_string(height) + "};\n");
}

void KWinDesktop::keepAbove(const std::string& appId) const {
    runScript(std::string(kWindowList) + "for (var i = 0; i < l.length; ++i)\n" +
              "  if (l[i].resourceClass == \"" + appId + "\")\n" + "    l[i].keepAbove = true;\n");
}

void KWinDesktop::click(int x, int y) {
    pointer_ = {x, y};
    tool({"click", std::to_string(x), std::to_string(y)});
}

void KWinDesktop::move(int x, int y) {
    pointer_ = {x, y};
    tool({"move", std::to_string(x), std::to_string(y)});
}

void KWinDesktop::keys(const std::vector<int>& codes) const {
    std::vector<std::string> arguments{"keys"};
    for (const int code : codes) {
        arguments.push_back(std::to_string(code));
    }
    tool(arguments);
}

KWinDesktop::Rgb KWinDesktop::pixel(int x, int y) const {
    if (host_) {
        nudge();
        return host_->pixel(x, y);
    }
    std::istringstream answer(tool({"pixel", std::to_string(x), std::to_string(y)}));
    Rgb c;
    if (!(answer >> c.red >> c.green >> c.blue)) {
        return Rgb{};
    }
    return c;
}

// A nested KWin 6.3 now and then stops painting until its host draws a frame (seen a run in
// four: a new tint or a moved hole not shown 30 s later); the host's pointer moved in the
// corner makes sway draw one. KWin's own pointer follows it there; with several outputs, where
// the output under the pointer matters, it is moved by a pixel where KWin's pointer was put
// instead (which a frame of sway's without KWin's window under the pointer does not mend).
void KWinDesktop::nudge() const {
    nudged_ = !nudged_;
    const auto [x, y] = outputs_ > 1 ? pointer_ : std::pair{width_ - 1, height_ - 1};
    host_->command("seat - cursor set " + std::to_string(x - (nudged_ ? 0 : 1)) + " " +
                   std::to_string(y));
}

void KWinDesktop::screenshot(const std::string& file) const {
    if (host_) {
        nudge();
        host_->screenshot(file);
        return;
    }
    tool({"screenshot", file});
}

} // namespace lumenveil::testing
