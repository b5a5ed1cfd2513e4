#include "app/SessionFactory.h"

#include "app/DoctorRun.h"
#include "controls/ShortcutText.h"
#include "platform/wayland/common/UnsupportedCompositorNotice.h"
#include "platform/wayland/WaylandSession.h"
#include "platform/x11/X11Session.h"

#include <cstdlib>
#include <filesystem>

namespace lumenveil {
namespace {

// Our KWin script, installed beside the program (share/lumenveil beside bin); the build tree
// keeps a copy in the same place relative to the program it builds.
std::string kwinScriptPath() {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return (program.parent_path().parent_path() / "share" / "lumenveil" / "kwin" / "windows.js")
        .string();
}

} // namespace

std::unique_ptr<DesktopSession> SessionFactory::open(const SessionChoice& choice, bool forDoctor,
                                                     bool probing) const {
    const Warn say = forDoctor ? nullptr : warn;
    if (!choice.supported()) {
        if (say) {
            say(choice.unsupportedMessage());
        }
        return nullptr;
    }
    if (choice.kind == SessionChoice::Kind::wayland) {
        const WaylandCompositor compositor = choice.kwin    ? WaylandCompositor::kwin
                                             : choice.gnome ? WaylandCompositor::gnomeShell
                                                            : WaylandCompositor::sway;
        WaylandBackend::Options options{
            choice.swaySocket, choice.kwin ? kwinScriptPath() : "", releasePage, probing,
            [](const std::string& name) { return shortcutTitle(name); }};
        return std::make_unique<WaylandSession>(compositor, std::move(options), say);
    }
    if (say && !X11Session::displayReachable()) {
        // Qt aborts with a long story when the display cannot be opened; say it plainly.
        const char* display = std::getenv("DISPLAY");
        say(std::string("lumenveil: cannot open the X display \"") + (display ? display : "") +
            "\" (is DISPLAY set and an X server running?)");
        return nullptr;
    }
    return std::make_unique<X11Session>(releasePage, say);
}

int SessionFactory::refused(const SessionChoice& choice, bool forDoctor, bool probing, bool json,
                            int& argc, char** argv) {
    if (choice.supported()) {
        return 1;
    }
    if (forDoctor) {
        return printDoctorReport({choice.doctorCheck()}, json);
    }
    if (probing) {
        return 1;
    }
    const auto notice = choice.unsupportedNotice();
    return UnsupportedCompositorNotice(notice.title, notice.body).run(argc, argv);
}

} // namespace lumenveil
