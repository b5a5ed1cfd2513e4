// The lumenveil program: the session it runs in, the settings file and the application.
#include "app/AppDelegate.h"
#include "app/DoctorRun.h"
#include "app/LumenveilApp.h"
#include "app/ProgramWindows.h"
#include "app/SessionChoice.h"
#include "app/SessionFactory.h"
#include "app/SharedInstances.h"
#include "app/TerminationSignal.h"
#include "overlay/OverlayEngine.h"
#include "platform/linux/LinuxSessionProcesses.h"
#include "platform/qt/XdgConfigHome.h"
#include "platform/x11/LoopGapReport.h"
#include "prefs/SettingsStore.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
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
    auto session = lumenveil::SessionFactory{kReleasePage, warn}.open(
        choice, action == Action::doctor, probing);
    if (!session) {
        return lumenveil::SessionFactory::refused(choice, action == Action::doctor, probing,
                                                  commandLine.json, argc, argv);
    }
    if (action == Action::doctor) {
        return lumenveil::runDoctor(*session, argc, argv, commandLine.json, settingsFile());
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
    auto components =
        lumenveil::programWindows(*session, platform, settings, commandLine, kMakerPages);
    components.warn = warn;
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
