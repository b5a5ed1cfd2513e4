// The checks every supported desktop passes, as one table over the X11 window managers (each
// with its usual compositor), sway, KWin and GNOME Shell on Wayland (this machine's, Debian 13's
// and unstable's): a click makes the clicked
// window the sharp one and reaches it, the border lies on the active frame's edge, Dim background
// leaves every window alone, the shortcuts switch Focus mode, step the strength and turn everything
// off and on.
#include "DoctorReport.h"
#include "EndToEnd.h"
#include "GnomeDesktop.h"
#include "KWinDesktop.h"
#include "SwayDesktop.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <variant>

namespace lumenveil::testing {
namespace {

using namespace std::chrono_literals;

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlue{40, 80, 200};
constexpr Rgb kRed{200, 40, 40};
// The windows' colours, by number: 0 white, 1 blue, and 2 red where a check opens a third.
constexpr Rgb kColours[] = {kWhite, kBlue, kRed};
// A colour under Focus mode's tint: the panel colour (the cover colour 1C1C1E under black at
// 35 %) at the strength, 0.45 by default.
constexpr Rgb underFocusTint(Rgb c, double strength = 0.45) {
    auto mix = [strength](int channel, double panel) {
        return static_cast<int>(channel * (1 - strength) + panel * 0.65 * strength + 0.5);
    };
    return Rgb{mix(c.red, 0x1c), mix(c.green, 0x1c), mix(c.blue, 0x1e)};
}

// Darker than the colour by at least half of what the full tint takes away: a tint fading in or
// out passes.
bool atLeastHalfTinted(Rgb seen, Rgb c) {
    const auto sum = [](Rgb v) { return v.red + v.green + v.blue; };
    return sum(seen) <= (sum(c) + sum(underFocusTint(c))) / 2;
}

// The desktops of the table: the X11 window managers, and sway, KWin and GNOME Shell on
// Wayland, each as this machine has it and as the Debian roots of the tests have it (a root's
// name: "" for this machine's).
struct Sway {
    std::string root;
};
struct KWinWayland {
    std::string root;
};
struct GnomeShell {
    std::string root;
};
struct Kind {
    std::variant<WindowManager, Sway, KWinWayland, GnomeShell> desktop;
    bool isSway() const { return std::holds_alternative<Sway>(desktop); }
    bool isKWinWayland() const { return std::holds_alternative<KWinWayland>(desktop); }
    bool isGnomeShell() const { return std::holds_alternative<GnomeShell>(desktop); }
    DebianRoot root() const {
        const std::string name = std::visit(
            [](const auto& d) {
                if constexpr (std::is_same_v<std::decay_t<decltype(d)>, WindowManager>) {
                    return std::string();
                } else {
                    return d.root;
                }
            },
            desktop);
        return name.empty() ? DebianRoot() : DebianRoot::named(name);
    }
    std::string name() const {
        const std::string inRoot = root().isHost() ? "" : "_" + root().name();
        if (isSway()) {
            return "sway" + inRoot;
        }
        if (isGnomeShell()) {
            return "gnome_shell" + inRoot;
        }
        return isKWinWayland() ? "kwin_wayland" + inRoot : nameOf(std::get<WindowManager>(desktop));
    }
};

// Evdev codes of the keys the table names.
int evdevCode(const std::string& name) {
    static const std::map<std::string, int> kCodes{{"ctrl", 29}, {"alt", 56},   {"shift", 42},
                                                   {"f", 33},    {"equal", 13}, {"minus", 12},
                                                   {"0", 11},    {"p", 25}};
    return kCodes.at(name);
}

std::vector<int> evdevCodes(const std::string& keys) {
    std::vector<int> codes;
    std::istringstream names(keys);
    for (std::string name; std::getline(names, name, '+');) {
        codes.push_back(evdevCode(name));
    }
    return codes;
}

void PrintTo(const Kind& kind, std::ostream* out) {
    *out << kind.name();
}

// One desktop, two solid windows side by side (white on the left, blue on the right) and the
// program, behind what each platform's tools do.
class TestedDesktop {
public:
    struct Frame {
        int x = 0, y = 0, width = 0, height = 0;
    };
    virtual ~TestedDesktop() = default;
    // Empty while the desktop runs.
    virtual std::string whyNotRunning() const = 0;
    // False, having said why, when a window never showed.
    virtual bool openTwoWindows() = 0;
    // A red one below or beside them, for the checks that need a third.
    virtual bool openThirdWindow() = 0;
    // A window's whole frame (decoration included), 0 for the white one, 1 for the blue and 2
    // for the red.
    virtual Frame frame(int window) = 0;
    virtual void click(int window) = 0;
    // True when a button press reached the window since the last call.
    virtual bool takeButtonPress(int window) = 0;
    // Keys as "ctrl+alt+shift+equal".
    virtual void press(const std::string& keys) = 0;
    virtual Rgb pixel(int x, int y) = 0;
    // Whether a panel below the windows (Dim background's) is shown.
    virtual bool bottomPanelShows() = 0;
    virtual void start(const std::string& settings) = 0;
    // Replaces the settings file, as an editor would while the program runs.
    virtual void writeSettings(const std::string& settings) = 0;
    virtual std::string errorOutput() = 0;
    // Where the white window shows once full screen beside the active blue one (on a display
    // of its own, or behind it), with the blue one active again; nothing where the desktop's
    // tools cannot make a window full screen.
    struct At {
        int x = 0, y = 0;
        // False where the compositor draws a full-screen window over the layer the panels
        // lie on (sway): then it is never tinted, kept or not.
        bool underPanels = true;
    };
    virtual std::optional<At> whiteFullScreen() { return std::nullopt; }
    // The white window made small and kept above the others, partly over the active blue one:
    // a point of it over the blue window and one beside it, over no sharp window.
    struct OnTop {
        At overActive, beside;
    };
    virtual std::optional<OnTop> whiteKeptAbove() { return std::nullopt; }
    // Moves the window to another workspace (desktop), or back to the one shown; false where
    // the desktop's tools here cannot.
    virtual bool moveToOtherWorkspace(int window, bool other) {
        (void)window;
        (void)other;
        return false;
    }

    Rgb centreOf(int window) {
        const Frame f = frame(window);
        return pixel(f.x + f.width / 2, f.y + f.height / 2);
    }
};

class X11TestedDesktop final : public TestedDesktop {
public:
    explicit X11TestedDesktop(WindowManager manager)
        : desktop_(DesktopOptions{1024, 768, false, true, true, manager}) {
        if (desktop_.isRunning()) {
            c_ = desktop_.connect();
        }
    }
    ~X11TestedDesktop() override {
        windows_.clear();
        if (c_) {
            xcb_disconnect(c_);
        }
    }
    std::string whyNotRunning() const override {
        return desktop_.isRunning() ? "" : desktop_.whyNotRunning();
    }
    bool openTwoWindows() override {
        // Where a floating window manager puts them; tiling ones lay them out their own way.
        windows_.push_back(std::make_unique<SolidWindow>(c_, 20, 120, 440, 400, kWhite, "Left"));
        windows_.push_back(std::make_unique<SolidWindow>(c_, 540, 120, 440, 400, kBlue, "Right"));
        for (int window : {0, 1}) {
            // A loaded machine may take the window manager a while to map it.
            if (!eventually(
                    [&] {
                        return frame(window).width > 0 &&
                               near(centreOf(window), window == 0 ? kWhite : kBlue, 0);
                    },
                    12000ms)) {
                ADD_FAILURE() << "window " << window << " never showed";
                return false;
            }
        }
        return true;
    }
    bool openThirdWindow() override {
        windows_.push_back(std::make_unique<SolidWindow>(c_, 300, 560, 420, 180, kRed, "Below"));
        if (!eventually([&] { return frame(2).width > 0 && near(centreOf(2), kRed, 0); },
                        12000ms)) {
            ADD_FAILURE() << "window 2 never showed";
            return false;
        }
        return true;
    }
    Frame frame(int window) override {
        const auto f = windows_.at(static_cast<std::size_t>(window))->frame();
        return Frame{f.x, f.y, f.width, f.height};
    }
    void click(int window) override {
        const Frame f = frame(window);
        desktop_.run({"xdotool", "mousemove", std::to_string(f.x + f.width / 2),
                      std::to_string(f.y + f.height / 2), "click", "1"});
    }
    bool takeButtonPress(int window) override {
        return windows_.at(static_cast<std::size_t>(window))->takeButtonPress();
    }
    void press(const std::string& keys) override { desktop_.run({"xdotool", "key", keys}); }
    Rgb pixel(int x, int y) override { return Screenshot(c_, x, y, 1, 1).at(x, y); }
    // A panel of the program is mapped and faded in to the default strength's opacity.
    bool bottomPanelShows() override {
        std::istringstream ids(desktop_.run({"xdotool", "search", "--name", "Lumenveil overlay"}));
        for (std::string id; ids >> id;) {
            if (desktop_.run({"xwininfo", "-id", id}).find("IsViewable") != std::string::npos &&
                desktop_.run({"xprop", "-id", id, "_NET_WM_WINDOW_OPACITY"}).find("= 1932735283") !=
                    std::string::npos) {
                return true;
            }
        }
        return false;
    }
    void start(const std::string& settings) override {
        program_.writeSettings(settings);
        program_.start();
    }
    void writeSettings(const std::string& settings) override { program_.writeSettings(settings); }
    std::string errorOutput() override { return program_.errorOutput(); }
    bool moveToOtherWorkspace(int window, bool other) override {
        desktop_.run({"xdotool", "set_desktop_for_window",
                      std::to_string(windows_.at(static_cast<std::size_t>(window))->id()),
                      other ? "1" : "0"});
        return true;
    }

private:
    VirtualDesktop desktop_;
    xcb_connection_t* c_ = nullptr;
    std::vector<std::unique_ptr<SolidWindow>> windows_;
    LumenveilProcess program_{desktop_};
};

// A Wayland desktop of the table: the program runs in a home of its own, as the compositor's
// client, and says what it says in a file there.
class WaylandTestedDesktop : public TestedDesktop {
public:
    WaylandTestedDesktop() {
        char scratch[] = "/tmp/lumenveil-every-desktop-XXXXXX";
        if (::mkdtemp(scratch)) {
            home_ = scratch;
            std::filesystem::create_directories(home_ + "/config/lumenveil");
        }
    }
    ~WaylandTestedDesktop() override {
        stopProgram();
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    void start(const std::string& settings) override {
        writeSettings(settings);
        program_ = spawnProgram({LUMENVEIL_BINARY},
                                SpawnOptions{programEnvironment(), -1, home_ + "/stderr"});
    }
    // As another program (or the settings window) would write them: the running program
    // follows.
    void writeSettings(const std::string& settings) override {
        const std::string file = home_ + "/config/lumenveil/settings.json";
        std::ofstream(file + ".new") << settings;
        std::filesystem::rename(file + ".new", file);
    }
    // The program's environment, which its probes and doctor share.
    std::vector<std::string> programEnvironment() const {
        auto environment = clientEnvironment();
        environment.insert(environment.end(),
                           {"HOME=" + home_, "XDG_CONFIG_HOME=" + home_ + "/config",
                            "XDG_SESSION_TYPE=wayland", "QT_QPA_PLATFORM="});
        return environment;
    }
    std::string errorOutput() override {
        std::ifstream in(home_ + "/stderr");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The windows' app ids and colours.
    static std::string appId(int window) {
        static const char* const kIds[] = {"org.example.white", "org.example.blue",
                                           "org.example.red"};
        return kIds[window];
    }
    static std::string rgb(int window) {
        static const char* const kRgbs[] = {"ffffff", "2850c8", "c82828"};
        return kRgbs[window];
    }

protected:
    virtual std::vector<std::string> clientEnvironment() const = 0;
    // Before the compositor goes.
    void stopProgram() {
        if (program_ > 0) {
            ::kill(program_, SIGTERM);
            ::waitpid(program_, nullptr, 0);
            program_ = -1;
        }
    }
    // Whether a press reached the window since the last call, given how many did so far.
    bool pressedSince(int window, int presses) {
        const bool pressed = presses > seen_[window];
        seen_[window] = presses;
        return pressed;
    }

private:
    std::string home_;
    pid_t program_ = -1;
    int seen_[3] = {0, 0, 0};
};

class SwayTestedDesktop final : public WaylandTestedDesktop {
public:
    explicit SwayTestedDesktop(const DebianRoot& root)
        : sway_(1024, 768, "gaps outer 20\noutput * bg #339966 solid_color", root) {}
    ~SwayTestedDesktop() override { stopProgram(); }
    std::string whyNotRunning() const override { return sway_.whyNotRunning(); }
    bool openTwoWindows() override {
        sway_.openWindow("org.example.white", "ffffff");
        sway_.openWindow("org.example.blue", "2850c8");
        for (int window : {0, 1}) {
            if (!eventually([&] {
                    return sway_.windowRect(appId(window)) &&
                           near(centreOf(window), window == 0 ? kWhite : kBlue, 0);
                })) {
                ADD_FAILURE() << appId(window) << " never showed";
                return false;
            }
        }
        return true;
    }
    // Tiled beside them: sway shares the width out again.
    bool openThirdWindow() override {
        sway_.openWindow(appId(2), rgb(2));
        if (!eventually([&] {
                return sway_.windowRect(appId(2)) && near(centreOf(2), kRed, 0) &&
                       near(centreOf(1), kBlue, 0);
            })) {
            ADD_FAILURE() << appId(2) << " never showed";
            return false;
        }
        return true;
    }
    Frame frame(int window) override {
        const auto rect = sway_.windowRect(appId(window)).value_or(std::array<int, 4>{});
        return Frame{rect[0], rect[1], rect[2], rect[3]};
    }
    // A third of the way in: sway draws the cursor where it is, and the checks look at the
    // window's centre.
    void click(int window) override {
        const Frame f = frame(window);
        sway_.command("seat - cursor set " + std::to_string(f.x + f.width / 3) + " " +
                      std::to_string(f.y + f.height / 3));
        sway_.command("seat - cursor press button1");
        sway_.command("seat - cursor release button1");
    }
    bool takeButtonPress(int window) override {
        return pressedSince(window, sway_.pressesOn(appId(window)));
    }
    void press(const std::string& keys) override {
        // "ctrl+alt+f": the modifiers held around the last name.
        std::vector<std::string> modifiers;
        std::istringstream names(keys);
        for (std::string name; std::getline(names, name, '+');) {
            modifiers.push_back(name);
        }
        const std::string key = modifiers.back();
        modifiers.pop_back();
        std::vector<std::string> command{"env", "XDG_RUNTIME_DIR=" + sway_.runtimeDirectory(),
                                         "WAYLAND_DISPLAY=" + sway_.displayName(), "wtype"};
        for (const auto& modifier : modifiers) {
            command.insert(command.end(), {"-M", modifier});
        }
        command.insert(command.end(), {"-k", key});
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
            command.insert(command.end(), {"-m", *it});
        }
        runAndCapture(command, "");
    }
    Rgb pixel(int x, int y) override {
        const auto p = sway_.pixel(x, y);
        return Rgb{p.red, p.green, p.blue};
    }
    // The wallpaper in the gap around the windows is darkened.
    bool bottomPanelShows() override { return pixel(5, 5).green < kWallpaper.green - 20; }
    // sway shows nothing beside a full-screen window on its output, and gives the focus to no
    // window it hides: the white one goes full screen on a second output.
    std::optional<At> whiteFullScreen() override {
        // Both placed: an output without a position goes right of those with one.
        sway_.command("create_output");
        sway_.command("output HEADLESS-1 position 0 0");
        sway_.command("output HEADLESS-2 resolution 1024x768 position 1024 0");
        sway_.command("[app_id=" + appId(0) + "] move container to output HEADLESS-2");
        sway_.command("[app_id=" + appId(0) + "] fullscreen enable");
        sway_.command("[app_id=" + appId(1) + "] focus");
        const At at{1024 + 60, 700, false};
        if (!eventually([&] { return near(pixel(at.x, at.y), kWhite, 0); })) {
            ADD_FAILURE() << "no full-screen window on the second output: "
                          << describe(pixel(at.x, at.y));
        }
        return at;
    }
    // What sway's users make of a picture-in-picture window: floating and sticky. A third,
    // green window tiled beside the blue one is what it lies over beside the active window.
    std::optional<OnTop> whiteKeptAbove() override {
        sway_.command("[app_id=" + appId(0) + "] floating enable, sticky enable");
        sway_.openWindow("org.example.green", "28a050");
        if (!eventually([&] { return sway_.windowRect("org.example.green").has_value(); })) {
            ADD_FAILURE() << "the green window never showed";
            return std::nullopt;
        }
        const auto blue = sway_.windowRect(appId(1)).value_or(std::array<int, 4>{});
        const int right = blue[0] + blue[2];
        const int top = blue[1] + 100;
        sway_.command("[app_id=" + appId(0) + "] resize set 300 150, move position " +
                      std::to_string(right - 150) + " " + std::to_string(top));
        sway_.command("[app_id=" + appId(1) + "] focus");
        const OnTop onTop{{right - 60, top + 75}, {right + 70, top + 75}};
        if (!eventually([&] {
                return near(pixel(onTop.beside.x, onTop.beside.y), kWhite, 0) &&
                       near(centreOf(1), kBlue, 0);
            })) {
            ADD_FAILURE() << "the floating window is not where it was put: "
                          << describe(pixel(onTop.beside.x, onTop.beside.y));
        }
        return onTop;
    }
    // Workspace 1 is the one shown.
    bool moveToOtherWorkspace(int window, bool other) override {
        sway_.command("[app_id=" + appId(window) + "] move container to workspace number " +
                      (other ? "9" : "1"));
        return true;
    }

private:
    static constexpr Rgb kWallpaper{0x33, 0x99, 0x66};
    std::vector<std::string> clientEnvironment() const override {
        return sway_.clientEnvironment();
    }

    // A gap around the windows shows the wallpaper, a colour of its own.
    SwayDesktop sway_;
};

// KWin on Wayland, with its windows placed by a script, its keys and clicks through its fake
// input, and a wallpaper of one colour around the windows.
class KWinTestedDesktop final : public WaylandTestedDesktop {
public:
    explicit KWinTestedDesktop(const DebianRoot& root)
        : kwin_(1024, 768, "339966", root) {}
    ~KWinTestedDesktop() override { stopProgram(); }
    std::string whyNotRunning() const override { return kwin_.whyNotRunning(); }
    bool openTwoWindows() override {
        kwin_.openWindow("org.example.white", "ffffff");
        kwin_.openWindow("org.example.blue", "2850c8");
        for (int window : {0, 1}) {
            if (!placeWindow(window, Frame{window == 0 ? 20 : 540, 120, 440, 400})) {
                return false;
            }
        }
        return true;
    }
    bool openThirdWindow() override {
        kwin_.openWindow(appId(2), rgb(2));
        return placeWindow(2, Frame{300, 560, 420, 180});
    }
    // Places the window once it shows, and keeps where it went.
    bool placeWindow(int window, Frame at) {
        if (!eventually([&] { return kwin_.windowRect(appId(window)).has_value(); })) {
            ADD_FAILURE() << appId(window) << " never showed";
            return false;
        }
        kwin_.place(appId(window), at.x, at.y, at.width, at.height);
        if (!eventually([&] {
                const auto rect = kwin_.windowRect(appId(window));
                placed_[window] =
                    rect ? Frame{(*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]} : Frame{};
                return placed_[window].x == at.x && near(centreOf(window), kColours[window], 0);
            })) {
            ADD_FAILURE() << appId(window) << " was not placed";
            return false;
        }
        return true;
    }
    // Where the window was placed: nothing in the checks moves it, and asking KWin takes a
    // script's run.
    Frame frame(int window) override { return placed_[window]; }
    void click(int window) override {
        const Frame f = frame(window);
        kwin_.click(f.x + f.width / 3, f.y + f.height / 3);
    }
    bool takeButtonPress(int window) override {
        return pressedSince(window, kwin_.pressesOn(appId(window)));
    }
    void press(const std::string& keys) override { kwin_.keys(evdevCodes(keys)); }
    Rgb pixel(int x, int y) override {
        const auto p = kwin_.pixel(x, y);
        return Rgb{p.red, p.green, p.blue};
    }
    // The wallpaper around the windows is darkened.
    bool bottomPanelShows() override { return pixel(5, 5).green < 0x99 - 20; }
    // KWin keeps a full-screen window that is not active in the normal layer, below the
    // active blue one.
    std::optional<At> whiteFullScreen() override {
        kwin_.runScript(std::string("var l = workspace.windowList ? workspace.windowList() : "
                                    "workspace.clientList();\n"
                                    "for (var i = 0; i < l.length; ++i)\n"
                                    "  if (l[i].resourceClass == \"") +
                        appId(0) + "\")\n    l[i].fullScreen = true;\n");
        const At at{60, 700};
        if (!eventually([&] { return near(pixel(at.x, at.y), kWhite, 0); })) {
            ADD_FAILURE() << "the white window is not full screen: " << describe(pixel(at.x, at.y));
        }
        click(1);
        return at;
    }
    std::optional<OnTop> whiteKeptAbove() override {
        kwin_.place(appId(0), 400, 200, 300, 200);
        kwin_.keepAbove(appId(0));
        const OnTop onTop{{600, 300}, {450, 300}};
        if (!eventually([&] {
                return near(pixel(onTop.overActive.x, onTop.overActive.y), kWhite, 6) &&
                       !near(pixel(onTop.overActive.x, onTop.overActive.y), underFocusTint(kBlue),
                             6);
            })) {
            ADD_FAILURE() << "the white window is not over the blue one: "
                          << describe(pixel(onTop.overActive.x, onTop.overActive.y));
        }
        return onTop;
    }

private:
    std::vector<std::string> clientEnvironment() const override {
        return kwin_.clientEnvironment();
    }

    KWinDesktop kwin_;
    Frame placed_[3];
};

// GNOME Shell on Wayland, with two monitors; the Shell places the windows itself (down the
// first monitor's left side), and the frames come from our extension's reports.
class GnomeTestedDesktop final : public WaylandTestedDesktop {
public:
    explicit GnomeTestedDesktop(const DebianRoot& root)
        : gnome_(2, 1280, 800, "339966", root) {}
    ~GnomeTestedDesktop() override { stopProgram(); }
    std::string whyNotRunning() const override { return gnome_.whyNotRunning(); }
    bool openTwoWindows() override {
        for (int window : {0, 1}) {
            if (!openWindow(window)) {
                return false;
            }
        }
        return true;
    }
    bool openThirdWindow() override { return openWindow(2); }
    // One at a time: the Shell places each beside the ones before.
    bool openWindow(int window) {
        gnome_.openWindow(appId(window), rgb(window));
        if (!eventually([&] { return near(centreOf(window), kColours[window], 0); })) {
            ADD_FAILURE() << appId(window) << " never showed";
            return false;
        }
        return true;
    }
    // The frame our extension reports once the program watches the windows; before that, the
    // window's own pixels (its colour is its alone).
    Frame frame(int window) override {
        if (const auto frame = gnome_.reportedFrame(appId(window))) {
            return Frame{(*frame)[0], (*frame)[1], (*frame)[2], (*frame)[3]};
        }
        const auto bounds = gnome_.colourBounds(rgb(window));
        return bounds ? Frame{(*bounds)[0], (*bounds)[1], (*bounds)[2], (*bounds)[3]} : Frame{};
    }
    void click(int window) override {
        const Frame f = frame(window);
        gnome_.click(f.x + f.width / 3, f.y + f.height / 2);
    }
    bool takeButtonPress(int window) override {
        return pressedSince(window, gnome_.pressesOn(appId(window)));
    }
    void press(const std::string& keys) override { gnome_.keys(evdevCodes(keys)); }
    Rgb pixel(int x, int y) override {
        const auto p = gnome_.pixel(x, y);
        return Rgb{p.red, p.green, p.blue};
    }
    // The wallpaper right of the windows is darkened.
    bool bottomPanelShows() override { return pixel(1000, 500).green < 0x99 - 20; }
    // Through the Shell's own key bindings (none bound by default; bound here as a person
    // would): the white window moves to the second monitor and goes full screen there.
    std::optional<At> whiteFullScreen() override {
        gnome_.setSetting("org.gnome.desktop.wm.keybindings", "move-to-monitor-right",
                          "['<Control><Alt><Shift>m']");
        gnome_.setSetting("org.gnome.desktop.wm.keybindings", "toggle-fullscreen",
                          "['<Control><Alt><Shift>u']");
        click(0);
        gnome_.keys({29, 56, 42, 50});
        gnome_.keys({29, 56, 42, 22});
        const At at{1280 + 60, 700};
        if (!eventually([&] { return near(pixel(at.x, at.y), kWhite, 6); })) {
            ADD_FAILURE() << "the white window is not full screen on the second monitor: "
                          << describe(pixel(at.x, at.y));
        }
        click(1);
        return at;
    }
    // Kept above by the Shell's binding, and dragged by its title bar over the blue window's
    // right part.
    std::optional<OnTop> whiteKeptAbove() override {
        gnome_.setSetting("org.gnome.desktop.wm.keybindings", "toggle-above",
                          "['<Control><Alt><Shift>a']");
        click(0);
        gnome_.keys({29, 56, 42, 30});
        const Frame white = frame(0);
        const Frame blue = frame(1);
        const int x = blue.x + blue.width - 150;
        const int y = blue.y + 50;
        const int titleX = white.x + white.width / 2;
        const int titleY = white.y + 12;
        gnome_.tool("drag " + std::to_string(titleX) + " " + std::to_string(titleY) + " " +
                    std::to_string(titleX + x - white.x) + " " +
                    std::to_string(titleY + y - white.y) + " 30");
        if (!eventually([&] {
                const Frame moved = frame(0);
                return std::abs(moved.x - x) < 10 && std::abs(moved.y - y) < 10;
            })) {
            ADD_FAILURE() << "the white window was not dragged: at " << frame(0).x << ","
                          << frame(0).y;
        }
        click(1);
        return OnTop{{x + 75, y + 100}, {blue.x + blue.width + 75, y + 100}};
    }

private:
    std::vector<std::string> clientEnvironment() const override {
        return gnome_.clientEnvironment();
    }

    GnomeDesktop gnome_;
};

class EveryDesktopTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        if (GetParam().isSway()) {
            desktop = std::make_unique<SwayTestedDesktop>(GetParam().root());
        } else if (GetParam().isGnomeShell()) {
            desktop = std::make_unique<GnomeTestedDesktop>(GetParam().root());
        } else if (GetParam().isKWinWayland()) {
            desktop = std::make_unique<KWinTestedDesktop>(GetParam().root());
        } else {
            desktop =
                std::make_unique<X11TestedDesktop>(std::get<WindowManager>(GetParam().desktop));
        }
        if (const auto why = desktop->whyNotRunning(); !why.empty()) {
            GTEST_SKIP() << GetParam().name() << " cannot start here: " << why;
        }
        ASSERT_TRUE(desktop->openTwoWindows());
    }
    void TearDown() override { desktop.reset(); }

    // Focus mode on, once it shows over the white window with the blue one clicked.
    void focusModeOnTheBlueWindow() {
        desktop->start(R"({"focusModeEnabled": true})");
        desktop->click(1);
        ASSERT_TRUE(eventually([&] { return whiteTintedAt(0.45) && blueSharp(); })) << where();
    }
    bool whiteTintedAt(double strength) {
        return near(desktop->centreOf(0), underFocusTint(kWhite, strength), 6);
    }
    bool blueSharp() { return near(desktop->centreOf(1), kBlue, 2); }
    // Presses the keys until the change shows: a press before the program bound the keys is
    // lost (sway binds them a moment after the program starts).
    bool pressUntil(const std::string& keys, const std::function<bool()>& changed) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            desktop->press(keys);
            if (eventually(changed, 1000ms)) {
                return true;
            }
        }
        return false;
    }
    std::string where() {
        const auto frameText = [&](int window) {
            const auto f = desktop->frame(window);
            return " at " + std::to_string(f.x) + "," + std::to_string(f.y) + " " +
                   std::to_string(f.width) + "x" + std::to_string(f.height);
        };
        return GetParam().name() + ": white " + describe(desktop->centreOf(0)) + frameText(0) +
               ", blue " + describe(desktop->centreOf(1)) + frameText(1) + "\n" +
               desktop->errorOutput();
    }

    std::unique_ptr<TestedDesktop> desktop;
};

// A click on a window goes through the panels to it, and makes it the sharp one.
TEST_P(EveryDesktopTest, TheClickedWindowIsTheSharpOne) {
    desktop->start(R"({"focusModeEnabled": true})");
    // Focus mode shows first, then the clicks.
    ASSERT_TRUE(eventually([&] {
        return near(desktop->centreOf(0), underFocusTint(kWhite), 6) ||
               near(desktop->centreOf(1), underFocusTint(kBlue), 6);
    })) << where();
    for (const int active : {0, 1, 0}) {
        desktop->takeButtonPress(active);
        desktop->click(active);
        EXPECT_TRUE(eventually([&] { return desktop->takeButtonPress(active); }))
            << GetParam().name() << ": the click did not reach window " << active;
        const int other = 1 - active;
        const Rgb colours[] = {kWhite, kBlue};
        EXPECT_TRUE(eventually([&] {
            return near(desktop->centreOf(active), colours[active], 2) &&
                   near(desktop->centreOf(other), underFocusTint(colours[other]), 6);
        })) << "clicked "
            << active << ": " << where();
    }
}

// The border has its colour and its whole width inside the active frame's edge, and leaves the
// window inside it alone.
TEST_P(EveryDesktopTest, TheBorderLiesOnTheActiveFramesEdge) {
    desktop->start(
        R"({"activeWindowBorderEnabled": true, "activeWindowBorderColor": "00FF00FF",
            "activeWindowBorderWidth": 6, "activeWindowBorderCornerRadius": 0})");
    desktop->click(1);
    const Rgb green{0, 255, 0};
    const auto at = [&](int dx) {
        const auto f = desktop->frame(1);
        return desktop->pixel(dx < 0 ? f.x + f.width + dx : f.x + dx, f.y + f.height / 2);
    };
    EXPECT_TRUE(eventually([&] {
        return near(at(1), green, 2) && near(at(5), green, 2) && near(at(-2), green, 2);
    })) << GetParam().name()
        << ": " << describe(at(1)) << " " << describe(at(5)) << " " << describe(at(-2));
    // Looked at until it holds: a tiling manager may still be laying the windows out.
    const auto inside = [&] {
        const auto f = desktop->frame(1);
        return desktop->pixel(f.x + f.width / 2, f.y + f.height - 12);
    };
    EXPECT_TRUE(eventually([&] { return near(inside(), kBlue, 2); }))
        << "the client inside the border keeps its pixels: " << describe(inside());
}

TEST_P(EveryDesktopTest, DimBackgroundLeavesEveryWindowAlone) {
    desktop->start(R"({"dimmingEnabled": true})");
    // Once the panel shows, no window lies under it.
    ASSERT_TRUE(eventually([&] { return desktop->bottomPanelShows(); })) << where();
    EXPECT_TRUE(near(desktop->centreOf(0), kWhite, 2)) << where();
    EXPECT_TRUE(near(desktop->centreOf(1), kBlue, 2)) << where();
}

// Control-Option-F switches Focus mode off and on again.
TEST_P(EveryDesktopTest, TheFocusModeShortcutSwitchesIt) {
    ASSERT_NO_FATAL_FAILURE(focusModeOnTheBlueWindow());
    EXPECT_TRUE(pressUntil("ctrl+alt+f", [&] { return near(desktop->centreOf(0), kWhite, 2); }))
        << where();
    EXPECT_TRUE(pressUntil("ctrl+alt+f", [&] { return whiteTintedAt(0.45); })) << where();
}

// Control-Option-+ (Shift and "=" on this layout) raises the strength by a step, Control-
// Option-- lowers it, and the tint follows.
TEST_P(EveryDesktopTest, TheStrengthKeysStepTheTint) {
    ASSERT_NO_FATAL_FAILURE(focusModeOnTheBlueWindow());
    EXPECT_TRUE(pressUntil("ctrl+alt+shift+equal", [&] { return whiteTintedAt(0.5); })) << where();
    EXPECT_TRUE(pressUntil("ctrl+alt+minus", [&] { return whiteTintedAt(0.45); })) << where();
    EXPECT_TRUE(blueSharp()) << where();
}

// Control-Option-0 turns every effect off, and again brings back what was on.
TEST_P(EveryDesktopTest, TurnAllOffAndOnAgain) {
    ASSERT_NO_FATAL_FAILURE(focusModeOnTheBlueWindow());
    EXPECT_TRUE(pressUntil("ctrl+alt+0", [&] { return near(desktop->centreOf(0), kWhite, 2); }))
        << where();
    EXPECT_TRUE(pressUntil("ctrl+alt+0", [&] { return whiteTintedAt(0.45); })) << where();
    EXPECT_TRUE(blueSharp()) << where();
}

// With the brief dim (a delay of half a second), the tint shows right after a switch of the
// active window, rests once the delay and the fade are over, and comes back at the next switch.
TEST_P(EveryDesktopTest, TheBriefDimRestsAfterASwitchUntilTheNext) {
    // A long delay first, so that the tint is seen whatever the program's start takes.
    desktop->start(R"({"focusModeEnabled": true, "briefDimEnabled": true, "briefDimDelay": 10})");
    const Rgb colours[] = {kWhite, kBlue};
    // Looked at as fast as the screen is read: a tint shows fully for a moment only.
    const auto tinted = [&](int window) {
        return atLeastHalfTinted(desktop->centreOf(window), colours[window]);
    };
    const auto untinted = [&](int window) {
        return near(desktop->centreOf(window), colours[window], 2);
    };
    ASSERT_TRUE(eventually([&] { return tinted(0) || tinted(1); }, 12000ms)) << where();
    desktop->click(1);
    // A change of the delay shows the tint again and starts the shorter wait.
    desktop->writeSettings(
        R"({"focusModeEnabled": true, "briefDimEnabled": true, "briefDimDelay": 0.5})");
    ASSERT_TRUE(eventually([&] { return untinted(0) && untinted(1); })) << where();
    for (const int active : {0, 1}) {
        const int other = 1 - active;
        desktop->click(active);
        // One pixel a look: a desktop whose screen takes a while to read would miss the moment.
        EXPECT_TRUE(eventually([&] { return tinted(other); }, 4000ms, 10ms))
            << "clicked " << active << ": " << where();
        EXPECT_TRUE(untinted(active)) << "clicked " << active << ": " << where();
        EXPECT_TRUE(eventually([&] { return untinted(other) && untinted(active); }))
            << "clicked " << active << ", later: " << where();
    }
}

// The Wayland rows, each of which the program serves through the compositor's own interfaces.
class WaylandDesktopTest : public EveryDesktopTest {
protected:
    static std::string keeping(bool fullScreen, bool alwaysOnTop) {
        return std::string(R"({"focusModeEnabled": true, "keepFullScreenSharp": )") +
               (fullScreen ? "true" : "false") + R"(, "keepAlwaysOnTopSharp": )" +
               (alwaysOnTop ? "true" : "false") + "}";
    }
    // Focus mode on the blue window, keeping what is asked.
    void focusModeKeeping(bool fullScreen, bool alwaysOnTop) {
        desktop->start(keeping(fullScreen, alwaysOnTop));
        desktop->click(1);
        ASSERT_TRUE(eventually([&] { return whiteTintedAt(0.45) && blueSharp(); })) << where();
    }
    void keepNothing() {
        dynamic_cast<WaylandTestedDesktop&>(*desktop).writeSettings(keeping(false, false));
    }
};

// A probe and the doctor beside the running program say what it holds, and touch nothing of it:
// its Control-Option-F still switches Focus mode off afterwards.
TEST_P(WaylandDesktopTest, TheProbeAndTheDoctorBesideTheProgramLeaveItsShortcutsAlone) {
    auto& wayland = dynamic_cast<WaylandTestedDesktop&>(*desktop);
    ASSERT_NO_FATAL_FAILURE(focusModeOnTheBlueWindow());
    // Once a press has switched it off and on, the program holds its shortcuts.
    ASSERT_TRUE(pressUntil("ctrl+alt+f", [&] { return near(desktop->centreOf(0), kWhite, 2); }))
        << where();
    ASSERT_TRUE(pressUntil("ctrl+alt+f", [&] { return whiteTintedAt(0.45); })) << where();
    const auto environment = wayland.programEnvironment();
    const auto probe = runHotkeyProbe(LUMENVEIL_BINARY, environment);
    // Control-Option-F, with its Carbon codes.
    EXPECT_EQ(probe.statuses.count({3, 6144}), 1u) << probe.text;
    EXPECT_FALSE(probe.refused().contains({3, 6144})) << GetParam().name() << "\n" << probe.text;
    const auto [checks, report] = runDoctor(LUMENVEIL_BINARY, environment);
    ASSERT_TRUE(checks.contains("shortcuts")) << report;
    EXPECT_NE(checks.at("shortcuts").second.find("the running Lumenveil holds"), std::string::npos)
        << report;
    // One press: a shortcut the probe took away would not come back.
    desktop->press("ctrl+alt+f");
    EXPECT_TRUE(eventually([&] { return near(desktop->centreOf(0), kWhite, 2); })) << where();
}

// The rows where each of the program's hotkey services serves the pin's shortcut: an X grab,
// sway's bindings, KDE's global shortcuts and GNOME Shell's grabs through our extension.
class PinDesktopTest : public EveryDesktopTest {
protected:
    bool sharp(int window) { return near(desktop->centreOf(window), kColours[window], 2); }
    bool tinted(int window) {
        return near(desktop->centreOf(window), underFocusTint(kColours[window]), 6);
    }
    std::string red() {
        const auto f = desktop->frame(2);
        return ", red " + describe(desktop->centreOf(2)) + " at " + std::to_string(f.x) + "," +
               std::to_string(f.y) + " " + std::to_string(f.width) + "x" + std::to_string(f.height);
    }
    // Control-Option-P, set in the settings, pins the active (white) window, then the blue
    // one is clicked: both sharp, the red one tinted.
    void pinTheWhiteAndClickTheBlue();
};

void PinDesktopTest::pinTheWhiteAndClickTheBlue() {
    ASSERT_TRUE(desktop->openThirdWindow());
    desktop->start(R"({"focusModeEnabled": true,
        "shortcut.pinActiveWindow": "{\"carbonKeyCode\":35,\"carbonModifiers\":6144}"})");
    desktop->click(0);
    ASSERT_TRUE(eventually([&] { return sharp(0) && tinted(1) && tinted(2); })) << where() << red();
    // Once Control-Option-F switches Focus mode off, the program holds its shortcuts; once it
    // shows again, the program has read the windows afresh (on GNOME Shell the holes follow a
    // click before the program hears of it), so the white window is the active one it knows.
    ASSERT_TRUE(pressUntil("ctrl+alt+f", [&] { return sharp(1) && sharp(2); })) << where();
    ASSERT_TRUE(pressUntil("ctrl+alt+f", [&] { return tinted(1) && tinted(2); })) << where();
    // Pinned, the white window takes none of the N places: the window behind it is sharp too.
    desktop->press("ctrl+alt+p");
    ASSERT_TRUE(eventually([&] { return sharp(0) && (sharp(1) || sharp(2)); })) << where() << red();
    desktop->click(1);
    ASSERT_TRUE(eventually([&] { return sharp(0) && sharp(1) && tinted(2); })) << where() << red();
}

TEST_P(PinDesktopTest, APinnedWindowStaysSharpBesideTheClickedOne) {
    pinTheWhiteAndClickTheBlue();
}

// The rows where the pinned window is left on another workspace (desktop) and found again.
class PinAcrossWorkspacesTest : public PinDesktopTest {};

// Hidden is not closed: moved to another workspace and back, the pinned white window is sharp
// again beside the active blue one.
TEST_P(PinAcrossWorkspacesTest, APinnedWindowIsSharpAgainAfterAnotherWorkspace) {
    ASSERT_NO_FATAL_FAILURE(pinTheWhiteAndClickTheBlue());
    const auto white = desktop->frame(0);
    ASSERT_TRUE(desktop->moveToOtherWorkspace(0, true));
    ASSERT_TRUE(eventually([&] {
        const Rgb there = desktop->pixel(white.x + white.width / 2, white.y + white.height / 2);
        return !near(there, kColours[0], 40) && !near(there, underFocusTint(kColours[0]), 40);
    })) << where();
    // The program reads the list without the white window well within this.
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(desktop->moveToOtherWorkspace(0, false));
    desktop->click(1);
    EXPECT_TRUE(eventually([&] { return sharp(0) && sharp(1) && tinted(2); })) << where() << red();
}

// A full-screen window beside the active one (on its own output, or behind it) stays untinted
// while the switch is on, and is tinted again once it is off: the compositor's word that the
// window is full screen reaches the program.
TEST_P(WaylandDesktopTest, AFullScreenWindowStaysSharpWhileTheSwitchIsOn) {
    ASSERT_NO_FATAL_FAILURE(focusModeKeeping(true, false));
    const auto at = desktop->whiteFullScreen();
    ASSERT_TRUE(at) << GetParam().name() << ": no tool here makes a window full screen";
    const auto white = [&] { return desktop->pixel(at->x, at->y); };
    EXPECT_TRUE(eventually([&] { return blueSharp() && near(white(), kWhite, 2); }))
        << "full screen: " << describe(white()) << "; " << where();
    keepNothing();
    if (at->underPanels) {
        EXPECT_TRUE(eventually([&] { return near(white(), underFocusTint(kWhite), 6); }))
            << "switched off: " << describe(white()) << "; " << where();
    } else {
        EXPECT_TRUE(throughout([&] { return near(white(), kWhite, 2); }, 1500ms))
            << "over the panels' layer: " << describe(white()) << "; " << where();
    }
}

// A window kept above the others (sway: floating and sticky), partly over the active one,
// stays sharp over it and beside it while the switch is on; the active window stays sharp.
TEST_P(WaylandDesktopTest, AnAlwaysOnTopWindowStaysSharpOverTheActiveOneAndBesideIt) {
    ASSERT_NO_FATAL_FAILURE(focusModeKeeping(false, true));
    const auto onTop = desktop->whiteKeptAbove();
    ASSERT_TRUE(onTop) << GetParam().name() << ": no tool here keeps a window above";
    const auto over = [&] { return desktop->pixel(onTop->overActive.x, onTop->overActive.y); };
    const auto beside = [&] { return desktop->pixel(onTop->beside.x, onTop->beside.y); };
    EXPECT_TRUE(eventually([&] {
        return blueSharp() && near(over(), kWhite, 2) && near(beside(), kWhite, 2);
    })) << "over the active window "
        << describe(over()) << ", beside it " << describe(beside()) << "; " << where();
    keepNothing();
    EXPECT_TRUE(eventually([&] { return near(beside(), underFocusTint(kWhite), 6); }))
        << "switched off, beside the active window: " << describe(beside()) << "; " << where();
}

const std::vector<Kind> kWaylandDesktops{Kind{Sway{}}, Kind{KWinWayland{}}, Kind{GnomeShell{}},
                                         // Debian 13's desktops, and unstable's newest
                                         Kind{Sway{"trixie"}}, Kind{KWinWayland{"trixie"}},
                                         Kind{GnomeShell{"trixie"}}, Kind{Sway{"sid"}},
                                         Kind{KWinWayland{"sid"}}, Kind{GnomeShell{"sid"}}};

std::vector<Kind> everyDesktop() {
    std::vector<Kind> kinds{
        Kind{WindowManager::openbox}, Kind{WindowManager::i3},     Kind{WindowManager::fluxbox},
        Kind{WindowManager::xfwm4},   Kind{WindowManager::kwin},   Kind{WindowManager::metacity},
        Kind{WindowManager::marco},   Kind{WindowManager::mutter}, Kind{WindowManager::muffin},
        Kind{WindowManager::mate},    Kind{WindowManager::xfce}};
    kinds.insert(kinds.end(), kWaylandDesktops.begin(), kWaylandDesktops.end());
    return kinds;
}

INSTANTIATE_TEST_SUITE_P(Desktops, EveryDesktopTest, ::testing::ValuesIn(everyDesktop()),
                         [](const auto& kind) { return kind.param.name(); });
INSTANTIATE_TEST_SUITE_P(Desktops, PinDesktopTest,
                         ::testing::Values(Kind{WindowManager::openbox}, Kind{Sway{}},
                                           Kind{KWinWayland{}}, Kind{GnomeShell{}},
                                           Kind{KWinWayland{"trixie"}}, Kind{GnomeShell{"trixie"}}),
                         [](const auto& kind) { return kind.param.name(); });
INSTANTIATE_TEST_SUITE_P(Desktops, PinAcrossWorkspacesTest,
                         ::testing::Values(Kind{WindowManager::openbox}, Kind{Sway{}}),
                         [](const auto& kind) { return kind.param.name(); });
INSTANTIATE_TEST_SUITE_P(Desktops, WaylandDesktopTest, ::testing::ValuesIn(kWaylandDesktops),
                         [](const auto& kind) { return kind.param.name(); });

} // namespace
} // namespace lumenveil::testing
