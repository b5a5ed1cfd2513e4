// The lumenveil program: the session it runs in, the settings file and the application.
#include "app/AppDelegate.h"
#include "app/Doctor.h"
#include "app/LumenveilApp.h"
#include "app/SessionChoice.h"
#include "app/SharedInstances.h"
#include "app/TerminationSignal.h"
#include "menubar/MenuBarController.h"
#include "overlay/OverlayEngine.h"
#include "platform/linux/LinuxSessionProcesses.h"
#include "platform/qt/XdgConfigHome.h"
#include "platform/wayland/UnsupportedCompositorNotice.h"
#include "platform/wayland/WaylandSession.h"
#include "platform/x11/LoopGapReport.h"
#include "platform/x11/X11Session.h"
#include "prefs/SettingsStore.h"
#include "settings/SettingsPresenter.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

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

std::optional<std::string> environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Our KWin script, installed beside the program (share/lumenveil beside bin); the build
// tree keeps a copy in the same place relative to the program it builds.
std::string kwinScriptPath() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return (program.parent_path().parent_path() / "share" / "lumenveil" / "kwin" / "windows.js")
        .string();
}

// The session the program runs in; nothing, having said why, where it cannot run. Each kind
// of session is chosen here and nowhere else.
// A probe, like the doctor, may run beside the program.
std::unique_ptr<lumenveil::DesktopSession> openSession(const lumenveil::SessionChoice& choice,
                                                       bool forDoctor, bool probing) {
    if (!choice.supported()) {
        if (!forDoctor) {
            warn(choice.unsupportedMessage());
        }
        return nullptr;
    }
    if (choice.kind == lumenveil::SessionChoice::Kind::wayland) {
        using lumenveil::WaylandCompositor;
        const WaylandCompositor compositor = choice.kwin    ? WaylandCompositor::kwin
                                             : choice.gnome ? WaylandCompositor::gnomeShell
                                                            : WaylandCompositor::sway;
        return std::make_unique<lumenveil::WaylandSession>(
            compositor, choice.swaySocket, choice.kwin ? kwinScriptPath() : "", kReleasePage,
            forDoctor ? nullptr : warn, probing);
    }
    if (!forDoctor && !lumenveil::X11Session::displayReachable()) {
        // Qt aborts with a long story when the display cannot be opened; say it plainly.
        const char* display = std::getenv("DISPLAY");
        warn(std::string("lumenveil: cannot open the X display \"") + (display ? display : "") +
             "\" (is DISPLAY set and an X server running?)");
        return nullptr;
    }
    return std::make_unique<lumenveil::X11Session>(kReleasePage, forDoctor ? nullptr : warn);
}

int printDoctorReport(const std::vector<lumenveil::DoctorCheck>& checks, bool json) {
    const std::string report = json ? lumenveil::doctorJson(checks) : lumenveil::doctorText(checks);
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
    return lumenveil::doctorExitCode(checks);
}

// Every requirement of the effects, one line each (or JSON); 0 only when nothing is missing.
int runDoctor(lumenveil::DesktopSession& session, int argc, char** argv, bool json) {
    auto checks = session.doctorChecks(argc, argv);
    if (session.started()) {
        const lumenveil::Platform platform = session.platform();
        // Read into memory only: the doctor must not change the file, not even move a broken
        // one aside.
        lumenveil::SettingsStore store(platform.mainLoop);
        store.takeValuesFrom(lumenveil::SettingsFile(settingsFile()));
        lumenveil::SharedInstances shared(platform, store);
        shared.hotkeyController();
        checks.push_back(lumenveil::shortcutsCheck(
            shared.keyboardShortcuts(), platform.hotkeyService, platform.keyboardLayout));
    }
    if (checks.front().state != lumenveil::DoctorCheck::State::failed) {
        checks.push_back(lumenveil::settingsFileCheck(settingsFile()));
    }
    return printDoctorReport(checks, json);
}

} // namespace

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
    const auto choice = lumenveil::SessionChoice::fromEnvironment(
        environmentVariable, lumenveil::linuxSessionProcesses());
    auto session = openSession(choice, action == Action::doctor, probing);
    if (!session) {
        if (choice.supported()) {
            return 1;
        }
        if (action == Action::doctor) {
            return printDoctorReport({choice.doctorCheck()}, commandLine.json);
        }
        if (probing) {
            return 1;
        }
        // Standard error has its line; a menu's or a login's start has nobody reading it.
        const auto notice = choice.unsupportedNotice();
        return lumenveil::UnsupportedCompositorNotice(notice.title, notice.body).run(argc, argv);
    }
    if (action == Action::doctor) {
        return runDoctor(*session, argc, argv, commandLine.json);
    }
    // One program per session: a second start hands its page over to the first and ends.
    if (!probing && !session->claimFirstInstance(commandLine.handOver().toWords())) {
        return 0;
    }
    if (!session->start(argc, argv)) {
        return 1;
    }
    const lumenveil::Platform platform = session->platform();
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
            session->urlOpener(),
            [&delegate] { delegate.requestTermination(); },
            [&delegate] { delegate.showSettings(); },
            [&delegate] { delegate.checkForUpdates(); },
            [&session] { return session->compositorRunning(); },
            {},
            kMakerPages,
            session->trayHostDrawsMenu() ? lumenveil::TrayMenuForm::exported
                                         : lumenveil::TrayMenuForm::ownPopup,
            session->noTrayLine()};
        return std::make_unique<lumenveil::MenuBarController>(std::move(services), true);
    };
    components.makeSettingsWindow = [&](lumenveil::AppDelegate& delegate) {
        lumenveil::SettingsServices services{settings,
                                             platform.systemVersion,
                                             delegate.shared().engine(),
                                             session->loginItem(),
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
                                             [&session](std::uint32_t nativeKeyCode) {
                                                 return session->keyForNativeCode(nativeKeyCode);
                                             },
                                             &platform.backgroundWork,
                                             &platform.imageCodec};
        return std::make_unique<lumenveil::SettingsPresenter>(std::move(services),
                                                              commandLine.settingsTab);
    };
    lumenveil::LumenveilApp lumenveilApp(platform, settings, arguments, std::move(components));
    session->listenForLaterStarts([&](lumenveil::DesktopSession::Request request) {
        lumenveilApp.appDelegate().reopen(lumenveil::HandOver::fromWords(request));
    });
    // For the desktop benchmark, which measures from outside: how many renders ran and the
    // longest time the main loop was kept from turning.
    const char* reportAsked = std::getenv("LUMENVEIL_REPORT_LOOP");
    const lumenveil::LoopGapReport gaps(reportAsked, warn);
    const int status = lumenveilApp.run();
    session->stopListening();
    if (reportAsked && lumenveilApp.shared().hasEngine()) {
        warn("lumenveil: " + std::to_string(lumenveilApp.shared().engine().renderCount()) +
             " renders, longest loop gap " + std::to_string(gaps.longestGap()) + " ms");
    }
    return status;
}
