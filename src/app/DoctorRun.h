#pragma once

#include "base/DoctorCheck.h"

#include <filesystem>
#include <vector>

namespace lumenveil {

class DesktopSession;

// Prints the report (text or JSON); what the program exits with: 0 only when no check failed.
int printDoctorReport(const std::vector<DoctorCheck>& checks, bool json);
// Every requirement of the effects, one line each (or JSON): the session's checks, the
// shortcuts and the settings file, which is read and never written.
int runDoctor(DesktopSession& session, int argc, char** argv, bool json,
              const std::filesystem::path& settingsFile);

} // namespace lumenveil
