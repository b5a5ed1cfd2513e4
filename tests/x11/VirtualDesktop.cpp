#include "VirtualDesktop.h"

#include "Eventually.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcbext.h>

extern char** environ;

namespace lumenveil::testing {

pid_t spawnProgram(const std::vector<std::string>& arguments, const SpawnOptions& options) {
    std::vector<std::string> args(arguments);
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    auto overridden = [&](const std::string& entry) {
        const auto name = entry.substr(0, entry.find('=') + 1);
        for (const auto& e : options.environment) {
            if (e.rfind(name, 0) == 0) {
                return true;
            }
        }
        return false;
    };
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        if (!overridden(*e)) {
            environment.emplace_back(*e);
        }
    }
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());
    std::vector<char*> envp;
    for (auto& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.inputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, options.inputFd, STDIN_FILENO);
    }
    if (options.outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, options.outputFd, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (options.errorFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, options.errorFd, STDERR_FILENO);
    } else {
        const std::string errors = options.errorFile.empty() ? "/dev/null" : options.errorFile;
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (options.processGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

namespace {

pid_t spawn(const std::vector<std::string>& arguments, const std::string& display, int outFd = -1) {
    return spawnProgram(arguments, SpawnOptions{{"DISPLAY=" + display}, outFd, {}});
}

// Asks the program to end, and ends it when it has not within two seconds (fluxbox can sit on
// a SIGTERM for good). A program started in a process group of its own ends with the whole
// group: a session bus and the services it started would outlive it otherwise.
void stop(pid_t& pid) {
    using namespace std::chrono_literals;
    if (pid <= 0) {
        return;
    }
    const bool group = ::getpgid(pid) == pid;
    ::kill(group ? -pid : pid, SIGTERM);
    int status = 0;
    if (eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 2s, 20ms)) {
        if (group) {
            // What the leader leaves behind goes too: KWin, for one, restarts itself when it
            // crashes on the way out.
            ::kill(-pid, SIGKILL);
        }
        pid = -1;
        return;
    }
    ::kill(group ? -pid : pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    pid = -1;
}

bool hasWindowManager(xcb_connection_t* c) {
    const char* name = "_NET_SUPPORTING_WM_CHECK";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 24, name), nullptr);
    if (!atom) {
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool present = reply && xcb_get_property_value_length(reply) == 4;
    std::free(reply);
    std::free(atom);
    return present;
}

// Whether the window manager's client list names the window.
bool clientListNames(xcb_connection_t* c, xcb_window_t root, xcb_atom_t clientList,
                     xcb_window_t window) {
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 1024), nullptr);
    bool listed = false;
    if (reply) {
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count; ++i) {
            listed = listed || ids[i] == window;
        }
        std::free(reply);
    }
    return listed;
}

// The window manager announces itself before it handles its first map request; a probe
// window that it takes under management shows that it is really ready.
bool managesWindows(xcb_connection_t* c) {
    using namespace std::chrono_literals;
    const char* name = "_NET_CLIENT_LIST";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 16, name), nullptr);
    if (!atom) {
        return false;
    }
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t probe = XCB_WINDOW_NONE;
    bool managed = false;
    int looks = 0;
    managed = eventually(
        [&] {
            // A probe mapped before the manager took over the root stays unmanaged: tried anew
            // every tenth look.
            if (looks++ % 10 == 0) {
                if (probe != XCB_WINDOW_NONE) {
                    xcb_destroy_window(c, probe);
                }
                probe = xcb_generate_id(c);
                xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0,
                                  XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
                xcb_map_window(c, probe);
                xcb_flush(c);
            }
            return clientListNames(c, screen->root, atom->atom, probe);
        },
        10s, 50ms);
    xcb_destroy_window(c, probe);
    xcb_flush(c);
    // Another client may be given the same window numbers if this one goes: until the manager
    // has let go of the probe, a test's first window could be taken for it (and sized 10 x 10).
    if (managed) {
        eventually([&] { return !clientListNames(c, screen->root, atom->atom, probe); }, 2s, 10ms);
    }
    std::free(atom);
    return managed;
}

} // namespace

bool pumpUntil(xcb_connection_t* c, const std::function<void(const xcb_generic_event_t*)>& handle,
               const std::function<void()>& turn, const std::function<bool()>& condition,
               int rounds) {
    const std::chrono::milliseconds pace(50);
    return eventually(
        [&] {
            while (c != nullptr) {
                xcb_generic_event_t* event = xcb_poll_for_event(c);
                if (event == nullptr) {
                    break;
                }
                if (handle) {
                    handle(event);
                }
                std::free(event);
            }
            if (turn) {
                turn();
            }
            return condition();
        },
        rounds * pace, pace);
}

std::string runAndCapture(const std::vector<std::string>& arguments, const std::string& display) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    const pid_t pid = spawn(arguments, display, fds[1]);
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    if (pid > 0) {
        ::waitpid(pid, &status, 0);
    }
    return out;
}

const char* nameOf(WindowManager manager) {
    switch (manager) {
    case WindowManager::openbox:
        return "openbox";
    case WindowManager::i3:
        return "i3";
    case WindowManager::fluxbox:
        return "fluxbox";
    case WindowManager::xfwm4:
        return "xfwm4";
    case WindowManager::kwin:
        return "kwin";
    case WindowManager::metacity:
        return "metacity";
    case WindowManager::marco:
        return "marco";
    case WindowManager::mutter:
        return "mutter";
    case WindowManager::muffin:
        return "muffin";
    case WindowManager::mate:
        return "mate";
    case WindowManager::xfce:
        return "xfce";
    }
    return "?";
}

pid_t VirtualDesktop::startWindowManager(const DesktopOptions& options) {
    // Each manager keeps its files in the scratch folder, never in the user's home.
    const std::vector<std::string> environment{"DISPLAY=" + display_, "HOME=" + scratch_,
                                               "XDG_CONFIG_HOME=" + scratch_ + "/config"};
    const std::string log = scratch_ + "/window-manager.log";
    switch (options.windowManager) {
    case WindowManager::openbox:
        return spawn({"openbox", "--sm-disable"}, display_);
    case WindowManager::i3: {
        // A minimal v4 configuration: tiled windows with a normal title and border, no bar.
        const std::string config = scratch_ + "/i3.conf";
        std::ofstream(config) << "# i3 config file (v4)\nfont pango:monospace 8\n"
                                 "focus_follows_mouse no\ndefault_border normal 2\n";
        return spawnProgram({"i3", "-c", config}, SpawnOptions{environment, -1, log});
    }
    case WindowManager::fluxbox:
        return spawnProgram({"fluxbox"}, SpawnOptions{environment, -1, log});
    case WindowManager::xfwm4: {
        // xfwm4 reads its settings through xfconf, which it reaches over a session bus.
        auto withBus = environment;
        withBus.push_back("NO_AT_BRIDGE=1");
        SpawnOptions spawning{withBus, -1, log};
        spawning.processGroup = true;
        return spawnProgram({"dbus-run-session", "--", "xfwm4", "--sm-client-disable",
                             options.compositor ? "--compositor=on" : "--compositor=off"},
                            spawning);
    }
    case WindowManager::kwin: {
        // KWin registers on a session bus of its own and composites with OpenGL, here Mesa's
        // software renderer; without a compositor asked for, it is told to leave compositing off.
        // Its blur is off by default on a software renderer; the tests switch it on. Windows
        // appear and go without animations, so a screenshot sees them at once.
        std::filesystem::create_directories(scratch_ + "/config");
        std::ofstream(scratch_ + "/config/kwinrc")
            << "[Plugins]\nblurEnabled=" << (options.compositorBlur ? "true" : "false")
            << "\nfadeEnabled=false\nscaleEnabled=false\nslidingpopupsEnabled=false\n"
               "[Compositing]\nAnimationSpeed=0\n";
        std::ofstream(scratch_ + "/config/kdeglobals") << "[KDE]\nAnimationDurationFactor=0\n";
        auto withBus = environment;
        withBus.insert(withBus.end(),
                       {"XDG_RUNTIME_DIR=" + scratch_, "LIBGL_ALWAYS_SOFTWARE=1",
                        "KWIN_COMPOSE=" + std::string(options.compositor ? "O2" : "N"),
                        "QT_QPA_PLATFORM=xcb"});
        SpawnOptions spawning{withBus, -1, log};
        spawning.processGroup = true;
        return spawnProgram({"dbus-run-session", "--", "kwin_x11", "--replace"}, spawning);
    }
    case WindowManager::metacity:
    case WindowManager::marco:
    case WindowManager::mutter:
    case WindowManager::muffin: {
        // GNOME's window managers and their heirs read GSettings, here from memory on a
        // session bus of their own; each composites by itself.
        auto withBus = environment;
        withBus.insert(withBus.end(), {"XDG_RUNTIME_DIR=" + scratch_, "GSETTINGS_BACKEND=memory",
                                       "LIBGL_ALWAYS_SOFTWARE=1", "NO_AT_BRIDGE=1"});
        SpawnOptions spawning{withBus, -1, log};
        spawning.processGroup = true;
        const std::string name = nameOf(options.windowManager);
        std::vector<std::string> command{"dbus-run-session", "--", name, "--replace",
                                         "--sm-disable"};
        if (options.windowManager == WindowManager::mutter ||
            options.windowManager == WindowManager::muffin) {
            command.push_back("--x11");
        } else if (options.windowManager == WindowManager::metacity) {
            command.push_back(options.compositor ? "--compositor=xrender" : "--compositor=none");
        } else {
            command.push_back(options.compositor ? "--composite" : "--no-composite");
        }
        return spawnProgram(command, spawning);
    }
    case WindowManager::mate:
    case WindowManager::xfce: {
        // A whole desktop on a session bus of its own, which the window manager, the desktop
        // window and the panel share (xfconf and GSettings' memory store answer there).
        const std::string bus = scratch_ + "/bus";
        SpawnOptions busSpawning{{}, -1, scratch_ + "/bus.log"};
        busSpawning.processGroup = true;
        sessionBus_ = spawnProgram(
            {"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus}, busSpawning);
        eventually([&] { return std::filesystem::exists(bus); }, std::chrono::seconds(2),
                   std::chrono::milliseconds(20));
        auto withBus = environment;
        withBus.insert(withBus.end(),
                       {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus, "XDG_RUNTIME_DIR=" + scratch_,
                        "GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1"});
        const bool mate = options.windowManager == WindowManager::mate;
        const std::vector<std::vector<std::string>> shell =
            mate ? std::vector<std::vector<std::string>>{{"caja", "--force-desktop", "-n"},
                                                         {"mate-panel"}}
                 : std::vector<std::vector<std::string>>{{"xfdesktop"}, {"xfce4-panel"}};
        for (const auto& command : shell) {
            SpawnOptions spawning{withBus, -1, scratch_ + "/" + command.front() + ".log"};
            spawning.processGroup = true;
            desktopShell_.push_back(spawnProgram(command, spawning));
        }
        SpawnOptions spawning{withBus, -1, log};
        spawning.processGroup = true;
        if (mate) {
            return spawnProgram({"marco", "--replace", "--sm-disable",
                                 options.compositor ? "--composite" : "--no-composite"},
                                spawning);
        }
        return spawnProgram({"xfwm4", "--sm-client-disable",
                             options.compositor ? "--compositor=on" : "--compositor=off"},
                            spawning);
    }
    }
    return -1;
}

VirtualDesktop::VirtualDesktop(int width, int height)
    : VirtualDesktop(DesktopOptions{width, height}) {}

VirtualDesktop::VirtualDesktop(const DesktopOptions& options) {
    using namespace std::chrono_literals;
    char scratch[] = "/tmp/lumenveil-desktop-XXXXXX";
    if (!::mkdtemp(scratch)) {
        return;
    }
    scratch_ = scratch;
    if (!startServer(options)) {
        return;
    }
    windowManagerKind_ = options.windowManager;
    windowManager_ = startWindowManager(options);
    xcb_connection_t* c = connect();
    running_ = eventually([&] { return hasWindowManager(c); }, 6s, 50ms);
    failedStep_ = running_ ? "" : "no window manager announced itself";
    running_ = running_ && managesWindows(c);
    if (!running_ && failedStep_.empty()) {
        failedStep_ = "the window manager did not manage a probe window";
    }
    // Kept open for the desktop's life: a client connecting later would be given the same
    // window numbers as the probe, and KWin ignores a new window with the number of one it is
    // still letting go of.
    probeConnection_ = c;
    if (running_ && options.compositor) {
        running_ = startCompositor(options.compositorBlur);
        failedStep_ = running_ ? "" : "no compositor took the selection";
    }
    if (running_ && options.windowManager == WindowManager::kwin) {
        // KWin sets its compositing up after it began to manage windows; a window mapped
        // meanwhile may never be managed. Ready once a second probe is.
        running_ = managesWindows(probeConnection_);
        failedStep_ = running_ ? "" : "KWin did not manage a second probe window";
    }
}

std::string VirtualDesktop::whyNotRunning() const {
    if (running_) {
        return {};
    }
    std::ifstream in(scratch_ + "/window-manager.log");
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::size_t kTail = 1500;
    if (log.size() > kTail) {
        log = "..." + log.substr(log.size() - kTail);
    }
    return (failedStep_.empty() ? std::string("the X server did not start") : failedStep_) +
           (log.empty() ? "" : "; its log ends:\n" + log);
}

namespace {

// A mode line for a width and height at 60 Hz; the dummy driver accepts any timing inside
// the monitor's wide ranges.
std::vector<std::string> modeLine(int width, int height) {
    // Blanking of 160 pixels with a 32-pixel sync would read as "reduced blanking", which
    // the driver refuses; these margins stay clear of that.
    const int hTotal = width + 176;
    const int vTotal = height + 30;
    const double clock = hTotal * vTotal * 60 / 1e6;
    return {std::to_string(clock),
            std::to_string(width),
            std::to_string(width + 56),
            std::to_string(width + 112),
            std::to_string(hTotal),
            std::to_string(height),
            std::to_string(height + 3),
            std::to_string(height + 9),
            std::to_string(vTotal),
            "-hsync",
            "+vsync"};
}

std::string join(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) {
        out += (out.empty() ? "" : " ") + w;
    }
    return out;
}

} // namespace

bool VirtualDesktop::startServer(const DesktopOptions& options) {
    const std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
    const std::string config = scratch_ + "/xorg.conf";
    if (options.dummyDriver) {
        std::ofstream out(config);
        out << "Section \"Device\"\n  Identifier \"dummy\"\n  Driver \"dummy\"\n"
               "  VideoRam 256000\nEndSection\n"
               "Section \"Monitor\"\n  Identifier \"monitor\"\n  HorizSync 5.0-1000.0\n"
               "  VertRefresh 5.0-200.0\n  Modeline \""
            << size << "\" " << join(modeLine(options.width, options.height))
            << "\nEndSection\n"
               "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"dummy\"\n"
               "  Monitor \"monitor\"\n  DefaultDepth 24\n  SubSection \"Display\"\n"
               "    Depth 24\n    Modes \""
            << size << "\"\n  EndSubSection\nEndSection\n";
    }
    // The server picks a free display number itself and reports it (-displayfd), so test
    // processes running side by side never race for one.
    int fds[2];
    if (::pipe(fds) != 0) {
        return false;
    }
    const std::string fd = std::to_string(fds[1]);
    if (options.dummyDriver) {
        server_ = spawn({"Xorg", "-displayfd", fd, "-config", config, "-noreset", "-nolisten",
                         "tcp", "-logfile", scratch_ + "/xorg.log"},
                        "");
    } else {
        std::vector<std::string> command{"Xvfb",       "-displayfd", fd,          "-screen",
                                         "0",          size + "x24", "-nolisten", "tcp",
                                         "+extension", "Composite"};
        server_ = spawn(command, "");
    }
    ::close(fds[1]);
    std::string number;
    pollfd readable{fds[0], POLLIN, 0};
    while (server_ > 0 && ::poll(&readable, 1, 10000) == 1) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
        stop(server_);
        return false;
    }
    display_ = ":" + number;
    return true;
}

bool VirtualDesktop::startCompositor(bool blur) {
    using namespace std::chrono_literals;
    if (windowManagerKind_ != WindowManager::openbox && windowManagerKind_ != WindowManager::i3 &&
        windowManagerKind_ != WindowManager::fluxbox) {
        // The others composite by themselves once asked to at their start.
        return eventually([&] { return compositorOwnsSelection(); }, 6s, 50ms);
    }
    if (windowManagerKind_ == WindowManager::fluxbox) {
        compositor_ = spawnProgram(
            {"xcompmgr"}, SpawnOptions{{"DISPLAY=" + display_}, -1, scratch_ + "/xcompmgr.log"});
        return eventually([&] { return compositorOwnsSelection(); }, 6s, 50ms);
    }
    // The configuration the demo uses too, with the blur taken out when asked.
    std::ifstream shared(LUMENVEIL_PICOM_CONF);
    std::string text((std::istreambuf_iterator<char>(shared)), std::istreambuf_iterator<char>());
    if (!blur) {
        // picom blurs whenever a blur method is named, whatever blur-background says.
        for (const auto& [on, off] : {std::pair<std::string, std::string>{
                                          "blur-background = true;", "blur-background = false;"},
                                      {"blur-method = \"gaussian\";", "blur-method = \"none\";"}}) {
            if (const auto at = text.find(on); at != std::string::npos) {
                text.replace(at, on.size(), off);
            }
        }
    }
    const std::string config = scratch_ + "/picom.conf";
    std::ofstream(config) << text;
    compositorBlur_ = blur;
    // picom 9 (Debian 12) needs --experimental-backends for its blur; later versions refuse it.
    std::vector<std::string> command{"picom", "--config", config};
    if (runAndCapture({"picom", "--help"}, display_).find("--experimental-backends") !=
        std::string::npos) {
        command.insert(command.begin() + 1, "--experimental-backends");
    }
    compositor_ =
        spawnProgram(command, SpawnOptions{{"DISPLAY=" + display_}, -1, scratch_ + "/picom.log"});
    // Compositing has begun once the manager owns its selection.
    return eventually([&] { return compositorOwnsSelection(); }, 6s, 50ms);
}

bool VirtualDesktop::compositorOwnsSelection() const {
    return selectionOwned("_NET_WM_CM_S0");
}

bool VirtualDesktop::startTray() {
    using namespace std::chrono_literals;
    // xfce4-panel has a tray of its own (mate-panel's default has none); two trays would race
    // for the selection.
    if (windowManagerKind_ == WindowManager::xfce) {
        return eventually([&] { return selectionOwned("_NET_SYSTEM_TRAY_S0"); }, 12s, 50ms);
    }
    // mate-panel's top panel spans the edge the tray docks at, and the dock mapped last lies
    // above: a panel that maps after the tray covers its icons, and clicks on them are lost.
    if (windowManagerKind_ == WindowManager::mate) {
        // Each look is a process of its own.
        eventually(
            [&] {
                return !run({"xdotool", "search", "--onlyvisible", "--name", "^Top Panel$"})
                            .empty();
            },
            16s, 50ms);
    }
    tray_ = spawnProgram({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                          "--height", "28", "--SetDockType", "true", "--transparent", "false",
                          "--tint", "0x202020"},
                         SpawnOptions{{"DISPLAY=" + display_}, -1, scratch_ + "/trayer.log"});
    if (tray_ > 0) {
        eventually([&] { return selectionOwned("_NET_SYSTEM_TRAY_S0"); }, 6s, 50ms);
    }
    return selectionOwned("_NET_SYSTEM_TRAY_S0");
}

bool VirtualDesktop::selectionOwned(const std::string& name) const {
    xcb_connection_t* c = connect();
    auto* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    bool owned = false;
    if (atom) {
        auto* owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
        owned = owner && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
    }
    std::free(atom);
    xcb_disconnect(c);
    return owned;
}

void VirtualDesktop::settleCompositor() {
    using namespace std::chrono_literals;
    if (compositor_ <= 0) {
        return;
    }
    for (int wait = 0; wait < 20; ++wait) {
        std::this_thread::sleep_for(50ms);
        int status = 0;
        if (::waitpid(compositor_, &status, WNOHANG) == compositor_) {
            std::fprintf(stderr, "picom exited after a display change; starting it again\n");
            compositor_ = -1;
            startCompositor(compositorBlur_);
            return;
        }
    }
    eventually([&] { return compositorOwnsSelection(); }, 3s, 50ms);
}

std::string VirtualDesktop::compositorLog() const {
    std::ifstream in(scratch_ + "/picom.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

namespace {

// Whether the server answers the connection within the time: not while another client holds
// it grabbed.
bool serverAnswers(xcb_connection_t* c, std::chrono::milliseconds within) {
    const auto cookie = xcb_get_input_focus(c);
    xcb_flush(c);
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(c, cookie.sequence, &reply, &error)) {
            std::free(reply);
            std::free(error);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // Read later, once the server answers again.
            xcb_discard_reply(c, cookie.sequence);
            return false;
        }
        pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(left.count()));
    }
}

} // namespace

bool VirtualDesktop::holdCompositor(bool held) {
    using namespace std::chrono_literals;
    if (held == compositorHeld_) {
        return true;
    }
    // picom and xcompmgr run alone; a window manager that composites runs in a process group
    // of its own (with its session bus, where it has one).
    const auto signal = [this](int number) {
        if (compositor_ > 0) {
            ::kill(compositor_, number);
        } else if (windowManager_ > 0) {
            ::kill(-windowManager_, number);
        }
    };
    if (!held) {
        signal(SIGCONT);
        compositorHeld_ = false;
        return true;
    }
    // Stopped while it holds the server grabbed (as window managers do for a moment), it would
    // stop every client: it goes on, and is stopped again a moment later.
    for (int attempt = 0; attempt < 20; ++attempt) {
        signal(SIGSTOP);
        if (serverAnswers(probeConnection_, 500ms)) {
            compositorHeld_ = true;
            return true;
        }
        signal(SIGCONT);
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

VirtualDesktop::~VirtualDesktop() {
    // A stopped process would never hear that it should end.
    holdCompositor(false);
    if (probeConnection_) {
        xcb_disconnect(probeConnection_);
    }
    // KWin before its server: it takes a lost server for a crash and starts itself again a
    // second later, on a display number a later desktop may be given.
    if (windowManagerKind_ == WindowManager::kwin) {
        stop(windowManager_);
    }
    // Otherwise the server first: its clients end with it, and xfwm4's session bus ends with
    // xfwm4.
    stop(server_);
    stop(compositor_);
    stop(tray_);
    stop(windowManager_);
    for (pid_t& shell : desktopShell_) {
        stop(shell);
    }
    stop(sessionBus_);
    if (!scratch_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(scratch_, ignored);
    }
}

std::string VirtualDesktop::run(const std::vector<std::string>& arguments) const {
    return runAndCapture(arguments, display_);
}

bool VirtualDesktop::plugDisplay(int index, int width, int height) {
    const std::string output = "DUMMY" + std::to_string(index);
    const std::string mode = "lumenveil" + std::to_string(width) + "x" + std::to_string(height);
    std::vector<std::string> newMode = {"xrandr", "--newmode", mode};
    for (const auto& word : modeLine(width, height)) {
        newMode.push_back(word);
    }
    // Fails harmlessly when the mode exists already.
    run(newMode);
    run({"xrandr", "--addmode", output, mode});
    run({"xrandr", "--output", output, "--mode", mode, "--right-of",
         "DUMMY" + std::to_string(index - 1)});
    settleCompositor();
    return run({"xrandr", "--listactivemonitors"}).find(output) != std::string::npos;
}

void VirtualDesktop::unplugDisplay(int index) {
    run({"xrandr", "--output", "DUMMY" + std::to_string(index), "--off"});
    settleCompositor();
}

xcb_connection_t* VirtualDesktop::connect() const {
    return xcb_connect(display_.c_str(), nullptr);
}

} // namespace lumenveil::testing
