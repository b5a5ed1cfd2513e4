#include "app/DoctorRun.h"

#include "app/Doctor.h"
#include "app/SharedInstances.h"
#include "platform/DesktopSession.h"
#include "prefs/SettingsStore.h"

#include <cstdio>
#include <string>

namespace lumenveil {

int printDoctorReport(const std::vector<DoctorCheck>& checks, bool json) {
    const std::string report = json ? doctorJson(checks) : doctorText(checks);
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
    return doctorExitCode(checks);
}

int runDoctor(DesktopSession& session, int argc, char** argv, bool json,
              const std::filesystem::path& settingsFile) {
    auto checks = session.doctorChecks(argc, argv);
    if (session.started()) {
        const Platform platform = session.platform();
        // Read into memory only: the doctor must not change the file, not even move a broken
        // one aside.
        SettingsStore store(platform.mainLoop);
        store.takeValuesFrom(SettingsFile(settingsFile));
        SharedInstances shared(platform, store);
        shared.hotkeyController();
        checks.push_back(shortcutsCheck(shared.keyboardShortcuts(), platform.hotkeyService,
                                        platform.keyboardLayout));
    }
    if (checks.front().state != DoctorCheck::State::failed) {
        checks.push_back(settingsFileCheck(settingsFile));
    }
    return printDoctorReport(checks, json);
}

} // namespace lumenveil
