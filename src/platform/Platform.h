#pragma once

namespace lumenveil {

class Application;
class MainLoop;
class SystemVersion;
class Updater;

// The platform services the program reaches, bundled so that the process entry can hand one
// object to the application; each implementation (fake, X11) fills every member.
struct Platform {
    MainLoop& mainLoop;
    Application& application;
    SystemVersion& systemVersion;
    Updater& updater;
};

} // namespace lumenveil
