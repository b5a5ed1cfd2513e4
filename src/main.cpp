// The lumenveil program: the X11 platform, the settings file and the application.
#include "app/AppDelegate.h"
#include "app/Doctor.h"
#include "app/LumenveilApp.h"
#include "app/SharedInstances.h"
#include "app/TerminationSignal.h"
#include "menubar/MenuBarController.h"
#include "overlay/OverlayEngine.h"
#include "platform/x11/DesktopDoctor.h"
#include "platform/x11/KeyCodes.h"
#include "platform/x11/LoopGapReport.h"
#include "platform/x11/SingleInstance.h"
#include "platform/x11/X11Platform.h"
#include "platform/x11/XdgAutostart.h"
#include "platform/x11/XdgConfigHome.h"
#include "prefs/SettingsStore.h"
#include "settings/SettingsPresenter.h"

#include <QApplication>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

// The web pages the program opens, in one place.
const char* const kReleasePage = "https://lumenveil.org/releases";
const lumenveil::WebPages kMakerPages{"https://quillmoor.com/contact-us/",
                                      "https://quillmoor.com/"};

void warn(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

std::filesystem::path settingsFile() {
    return lumenveil::xdgConfigHome() / "lumenveil" / "settings.json";
}

// Qt aborts with a long story when the display cannot be opened; say it plainly first.
bool displayReachable() {
    xcb_connection_t* probe = xcb_connect(nullptr, nullptr);
    const bool reachable = xcb_connection_has_error(probe) == 0;
    xcb_disconnect(probe);
    return reachable;
}

} // namespace

// Every requirement of the effects, one line each (or JSON); 0 only when nothing is missing.
int runDoctor(int argc, char** argv, bool json) {
    auto checks = lumenveil::desktopChecks();
    // Without a display there is nothing more to ask.
    if (checks.front().state != lumenveil::DoctorCheck::State::failed) {
        QApplication app(argc, argv);
        lumenveil::X11Platform x11({kReleasePage, nullptr});
        if (x11.isAvailable()) {
            const lumenveil::Platform platform = x11.platform();
            int number = 0;
            for (const auto& screen : platform.screens.screens()) {
                ++number;
                const auto picture = platform.wallpaper.desktopPicture(screen);
                const bool readable = picture && *picture;
                const std::string where = x11.wallpaperSource();
                checks.push_back(
                    {"wallpaper of display " + std::to_string(number),
                     readable ? lumenveil::DoctorCheck::State::ok
                              : lumenveil::DoctorCheck::State::warning,
                     readable ? "from " + (where.empty() ? std::string("the desktop") : where)
                              : "no readable picture found",
                     "The wallpaper background shows its colour instead; set a wallpaper with "
                     "your desktop, feh or nitrogen."});
            }
            // Read into memory only: the doctor must not change the file, not even move a
            // broken one aside.
            lumenveil::SettingsStore store(platform.mainLoop);
            store.takeValuesFrom(lumenveil::SettingsFile(settingsFile()));
            lumenveil::SharedInstances shared(platform, store);
            shared.hotkeyController();
            checks.push_back(lumenveil::shortcutsCheck(
                shared.keyboardShortcuts(), platform.hotkeyService, platform.keyboardLayout));
        }
        checks.push_back(lumenveil::settingsFileCheck(settingsFile()));
    }
    const std::string report = json ? lumenveil::doctorJson(checks) : lumenveil::doctorText(checks);
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
    return lumenveil::doctorExitCode(checks);
}

int main(int argc, char** argv) {
    // Before Qt starts its threads, which inherit the mask.
    lumenveil::TerminationSignal::holdUntilInstalled();
    // Standard error may be a pipe whose reader went away (a launcher that quit): a warning
    // must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments(argv, argv + argc);
    const auto commandLine = lumenveil::CommandLine::parse(arguments);
    using Action = lumenveil::CommandLine::Action;
    const Action action = commandLine.action();
    const bool probing = action == Action::hotkeyProbe || action == Action::wallpaperProbe;
    if (action == Action::help) {
        std::fputs(lumenveil::CommandLine::usage(), stdout);
        return 0;
    }
    if (action == Action::version) {
        std::printf("lumenveil %s\n", LUMENVEIL_VERSION);
        return 0;
    }
    for (const auto& unknown : commandLine.unknownSwitches) {
        warn("lumenveil: ignoring the unknown switch " + unknown + " (see lumenveil --help)");
    }
    if (action == Action::doctor) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
        return runDoctor(argc, argv, commandLine.json);
    }
    if (!displayReachable()) {
        const char* display = std::getenv("DISPLAY");
        warn(std::string("lumenveil: cannot open the X display \"") + (display ? display : "") +
             "\" (is DISPLAY set and an X server running?)");
        return 1;
    }
    // One program per display: a second start hands its page over to the first and ends.
    std::unique_ptr<lumenveil::SingleInstance> instance;
    if (!probing) {
        instance = lumenveil::SingleInstance::claim(commandLine.handOver().toWords(), warn);
        if (instance && !instance->isFirst()) {
            return 0;
        }
    }
    // Panels, hot keys and the window list speak X11; under Wayland the X server of
    // XWayland is used.
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Panels are placed in X pixels; Qt's own scaling would put its screen geometry in
    // scaled units that no longer match the window list.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Lumenveil");
    QApplication::setDesktopFileName("lumenveil");
    // The strength display or the menu closing must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    lumenveil::X11Platform x11({kReleasePage, warn});
    if (!x11.isAvailable()) {
        warn("lumenveil: Qt does not run on X11 here, and the overlays need it");
        return 1;
    }
    const lumenveil::Platform platform = x11.platform();
    // A probe diagnoses and changes nothing: it reads the stored shortcuts into a store that
    // never writes, so a probe in a fresh home leaves no settings file behind.
    std::optional<lumenveil::SettingsStore> fileStore;
    std::optional<lumenveil::SettingsStore> probeStore;
    if (probing) {
        probeStore.emplace(platform.mainLoop);
        probeStore->takeValuesFrom(lumenveil::SettingsFile(settingsFile()));
    } else {
        fileStore.emplace(platform.mainLoop, settingsFile(), warn);
        // Writing waits for the disk: a slider step must not.
        fileStore->saveInBackground(&platform.backgroundWork);
    }
    lumenveil::SettingsStore& settings = probing ? *probeStore : *fileStore;
    lumenveil::LumenveilApp::Components components;
    components.warn = warn;
    components.makeMenuBar = [&](lumenveil::AppDelegate& delegate) {
        auto& shared = delegate.shared();
        lumenveil::MenuBarController::Services services{
            settings,
            platform.systemVersion,
            shared.engine(),
            shared.hotkeyController(),
            shared.keyboardShortcuts(),
            platform.keyboardLayout,
            x11.urlOpener(),
            [&delegate] { delegate.requestTermination(); },
            [&delegate] { delegate.showSettings(); },
            [&delegate] { delegate.checkForUpdates(); },
            [&x11] { return x11.compositorRunning(); },
            {},
            kMakerPages};
        return std::make_unique<lumenveil::MenuBarController>(std::move(services), true);
    };
    lumenveil::XdgAutostart loginItem = lumenveil::XdgAutostart::forCurrentUser();
    components.makeSettingsWindow = [&](lumenveil::AppDelegate& delegate) {
        lumenveil::SettingsServices services{
            settings,
            platform.systemVersion,
            delegate.shared().engine(),
            loginItem,
            platform.windowServer,
            platform.fileBookmarks,
            platform.wallpaper,
            platform.screens,
            static_cast<std::int32_t>(::getpid()),
            {},
            platform.appearance,
            delegate.shared().hotkeyController(),
            delegate.shared().keyboardShortcuts(),
            platform.keyboardLayout,
            [](std::uint32_t nativeKeyCode) {
                // X key codes are evdev codes plus 8.
                return nativeKeyCode < 8 ? std::nullopt
                                         : lumenveil::carbonKeyForEvdevCode(nativeKeyCode - 8);
            },
            &platform.backgroundWork,
            &platform.imageCodec};
        return std::make_unique<lumenveil::SettingsPresenter>(std::move(services),
                                                              commandLine.settingsTab);
    };
    lumenveil::LumenveilApp lumenveilApp(platform, settings, arguments, std::move(components));
    if (instance) {
        instance->listen(platform.mainLoop, [&](lumenveil::SingleInstance::Request request) {
            lumenveilApp.appDelegate().reopen(lumenveil::HandOver::fromWords(request));
        });
    }
    // For the desktop benchmark, which measures from outside: how many renders ran and the
    // longest time the main loop was kept from turning.
    const char* reportAsked = std::getenv("LUMENVEIL_REPORT_LOOP");
    const lumenveil::LoopGapReport gaps(reportAsked, warn);
    const int status = lumenveilApp.run();
    // Its watch and timer belong to the loop, which goes before it otherwise.
    instance.reset();
    if (reportAsked && lumenveilApp.shared().hasEngine()) {
        warn("lumenveil: " + std::to_string(lumenveilApp.shared().engine().renderCount()) +
             " renders, longest loop gap " + std::to_string(gaps.longestGap()) + " ms");
    }
    return status;
}
