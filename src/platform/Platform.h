#pragma once

namespace lumenveil {

class AccessibilityTrust;
class BackgroundWork;
class Application;
class FunctionKeyMonitor;
class HotkeyService;
class KeyboardLayout;
class FileBookmarks;
class ImageCodec;
class Wallpaper;
class Appearance;
class DisplayLinks;
class EventMonitors;
class MainLoop;
class PanelFactory;
class Pointer;
class Screens;
class SystemVersion;
class Updater;
class WindowServer;
class Workspace;

// The platform services the program reaches, bundled so that the process entry can hand one
// object to the application; each implementation (fake, X11) fills every member.
struct Platform {
    MainLoop& mainLoop;
    Application& application;
    SystemVersion& systemVersion;
    Updater& updater;
    WindowServer& windowServer;
    Workspace& workspace;
    Screens& screens;
    Pointer& pointer;
    EventMonitors& eventMonitors;
    DisplayLinks& displayLinks;
    PanelFactory& panelFactory;
    Appearance& appearance;
    Wallpaper& wallpaper;
    ImageCodec& imageCodec;
    FileBookmarks& fileBookmarks;
    HotkeyService& hotkeyService;
    KeyboardLayout& keyboardLayout;
    FunctionKeyMonitor& functionKeyMonitor;
    AccessibilityTrust& accessibilityTrust;
    BackgroundWork& backgroundWork;
};

} // namespace lumenveil
