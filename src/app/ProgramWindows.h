#pragma once

#include "app/CommandLine.h"
#include "app/LumenveilApp.h"
#include "menubar/MenuBarController.h"

namespace lumenveil {

class DesktopSession;
class SettingsStore;

// The program's tray menu and settings window, made over the session's platform and the
// settings. Everything referred to lives as long as the program runs.
LumenveilApp::Components programWindows(DesktopSession& session, const Platform& platform,
                                        SettingsStore& settings, const CommandLine& commandLine,
                                        WebPages pages);

} // namespace lumenveil
