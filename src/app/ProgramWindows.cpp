#include "app/ProgramWindows.h"

#include "app/AppDelegate.h"
#include "app/SharedInstances.h"
#include "platform/DesktopSession.h"
#include "prefs/SettingsStore.h"
#include "settings/SettingsPresenter.h"

#include <unistd.h>

namespace lumenveil {

LumenveilApp::Components programWindows(DesktopSession& session, const Platform& platform,
                                        SettingsStore& settings, const CommandLine& commandLine,
                                        WebPages pages) {
    LumenveilApp::Components components;
    components.makeMenuBar = [&session, &platform, &settings, pages](AppDelegate& delegate) {
        auto& shared = delegate.shared();
        MenuBarController::Services services{settings,
                                             platform.systemVersion,
                                             shared.engine(),
                                             shared.hotkeyController(),
                                             shared.keyboardShortcuts(),
                                             platform.keyboardLayout,
                                             session.urlOpener(),
                                             [&delegate] { delegate.requestTermination(); },
                                             [&delegate] { delegate.showSettings(); },
                                             [&delegate] { delegate.checkForUpdates(); },
                                             [&session] { return session.compositorRunning(); },
                                             {},
                                             pages,
                                             session.trayHostDrawsMenu() ? TrayMenuForm::exported
                                                                         : TrayMenuForm::ownPopup,
                                             session.noTrayLine()};
        return std::make_unique<MenuBarController>(std::move(services), true);
    };
    components.makeSettingsWindow = [&session, &platform, &settings,
                                     &commandLine](AppDelegate& delegate) {
        SettingsServices services{settings,
                                  platform.systemVersion,
                                  delegate.shared().engine(),
                                  session.loginItem(),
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
                                      return session.keyForNativeCode(nativeKeyCode);
                                  },
                                  &platform.backgroundWork,
                                  &platform.imageCodec};
        return std::make_unique<SettingsPresenter>(std::move(services), commandLine.settingsTab);
    };
    return components;
}

} // namespace lumenveil
