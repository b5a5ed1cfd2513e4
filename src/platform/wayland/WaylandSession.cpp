#include "platform/wayland/WaylandSession.h"

#include "platform/linux/KeyCodes.h"
#include "platform/qt/XdgAutostart.h"
#include "platform/wayland/common/SocketSingleInstance.h"
#include "platform/wayland/common/WaylandDisplay.h"

#include <QApplication>
#include <QThread>
#include <cstdlib>
#include <functional>
#include <optional>

namespace lumenveil {
namespace {

// getenv gives null for an unset variable, and a std::string must not be built from null. Unset
// and empty therefore look the same to callers.
std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Runs the toolkit's loop until `ask` has its answer (at once when it came while asking). Only
// before the program's own run, at the top: inside a running loop, the handlers of the turn
// that asked could run again.
void awaitAnswer(const std::function<void(std::function<void()> answered)>& ask) {
    bool answered = false;
    ask([&answered] {
        answered = true;
        QCoreApplication::exit(0);
    });
    if (!answered) {
        Q_ASSERT(QThread::currentThread()->loopLevel() == 0);
        QCoreApplication::exec();
    }
}

} // namespace

struct WaylandSession::Pieces {
    std::unique_ptr<SocketSingleInstance> instance;
    std::optional<QApplication> application;
    std::unique_ptr<WaylandBackend> backend;
    XdgAutostart loginItem = XdgAutostart::forCurrentUser();
};

WaylandSession::WaylandSession(WaylandCompositor compositor, WaylandBackend::Options options,
                               Warn warn)
    : compositor_(compositor)
    , options_(std::move(options))
    , warn_(std::move(warn))
    , pieces_(std::make_unique<Pieces>()) {}

WaylandSession::~WaylandSession() {
    // The instance's watch belongs to the loop, and the platform before the toolkit.
    pieces_->instance.reset();
    pieces_->backend.reset();
    pieces_->application.reset();
}

bool WaylandSession::claimFirstInstance(Request request) {
    const std::string runtime = environmentValue("XDG_RUNTIME_DIR");
    const std::string display = environmentValue("WAYLAND_DISPLAY");
    if (runtime.empty()) {
        // Without a runtime directory there is no place for the socket, so the program runs as if
        // it were the first. instance stays null, and listenForLaterStarts() then does nothing.
        return true;
    }
    // One per compositor: its display's name tells them apart.
    std::string name = display.substr(display.rfind('/') + 1);
    // Where the display name has no slash, rfind gives npos, and adding 1 wraps to 0, so the whole
    // name is kept. Both "wayland-1" and "/run/user/1000/wayland-1" thus lead to
    // lumenveil-wayland-1.sock, and two starts on one compositor meet at the same socket.
    pieces_->instance =
        SocketSingleInstance::claim(runtime + "/lumenveil-" + name + ".sock", request);
    // A claim that yields no object counts as first too: trouble with the socket must not keep the
    // program from starting.
    return !pieces_->instance || pieces_->instance->isFirst();
}

// Makes the compositor's platform; false, having said why, when it cannot run.
bool WaylandSession::startPlatform() {
    pieces_->backend = makeWaylandBackend(compositor_, options_);
    awaitAnswer([this](std::function<void()> ready) { pieces_->backend->whenReady(ready); });
    const std::string refusal = pieces_->backend->refusal();
    if (refusal.empty()) {
        return true;
    }
    if (warn_) {
        warn_(refusal);
    }
    return false;
}

bool WaylandSession::start(int& argc, char** argv) {
    // Has to come before the QApplication is made: Qt ends the process when it finds no
    // compositor, and the warning below would not be seen.
    if (!WaylandDisplay::reachable()) {
        if (warn_) {
            warn_("lumenveil: no Wayland compositor answers on WAYLAND_DISPLAY (\"" +
                  environmentValue("WAYLAND_DISPLAY") + "\"), so nothing is shown");
        }
        return false;
    }
    // Qt picks its platform plugin while the QApplication is constructed, so the variable has to
    // be set before that. It replaces whatever the user's environment said.
    qputenv("QT_QPA_PLATFORM", "wayland");
    // QApplication keeps referring to argc and argv, which is why argc is passed by reference;
    // both must outlive the session's application.
    pieces_->application.emplace(argc, argv);
    QApplication::setApplicationName("Lumenveil");
    QApplication::setDesktopFileName("lumenveil");
    // Qt quits by default when the last window closes; without this, closing the settings window
    // would end the whole program.
    QApplication::setQuitOnLastWindowClosed(false);
    return startPlatform();
}

Platform WaylandSession::platform() {
    return pieces_->backend->platform();
}

UrlOpener& WaylandSession::urlOpener() {
    return pieces_->backend->urlOpener();
}

std::string WaylandSession::noTrayLine() const {
    return pieces_->backend ? pieces_->backend->noTrayLine() : "";
}

LoginItem& WaylandSession::loginItem() {
    return pieces_->loginItem;
}

// Codes below 8 have no evdev counterpart, and the unsigned subtraction would wrap to a huge
// number, so they give nothing. A native code of 38, for example, is looked up as evdev code 30.
std::optional<std::uint32_t> WaylandSession::keyForNativeCode(std::uint32_t nativeKeyCode) const {
    // Qt on Wayland reports the XKB key code too: the evdev code plus 8.
    return nativeKeyCode < 8 ? std::nullopt : carbonKeyForEvdevCode(nativeKeyCode - 8);
}

void WaylandSession::listenForLaterStarts(std::function<void(Request)> handler) {
    // The listener runs on the platform's main loop, so both the claimed socket and an available
    // platform are needed. If either is absent the handler is dropped without a word.
    if (pieces_->instance && started()) {
        pieces_->instance->listen(platform().mainLoop, std::move(handler));
    }
}

// Gives up the claim as well as the listening: a later listenForLaterStarts() does nothing until
// claimFirstInstance() has run again.
void WaylandSession::stopListening() {
    pieces_->instance.reset();
}

bool WaylandSession::started() const {
    return pieces_->backend && pieces_->backend->refusal().empty();
}

std::vector<DoctorCheck> WaylandSession::doctorChecks(int& argc, char** argv) {
    if (!WaylandDisplay::reachable()) {
        return {{"session", DoctorCheck::State::failed,
                 "Wayland (" + waylandCompositorName(compositor_) +
                     "): no Wayland compositor answers on WAYLAND_DISPLAY (\"" +
                     environmentValue("WAYLAND_DISPLAY") + "\")",
                 "Run it inside the Wayland session, where WAYLAND_DISPLAY is set."}};
    }
    qputenv("QT_QPA_PLATFORM", "wayland");
    pieces_->application.emplace(argc, argv);
    WaylandBackend::Options forDoctor = options_;
    forDoctor.diagnosis = true;
    pieces_->backend = makeWaylandBackend(compositor_, forDoctor);
    std::vector<DoctorCheck> checks;
    awaitAnswer([&](std::function<void()> answered) {
        pieces_->backend->doctorChecks([&checks, answered](std::vector<DoctorCheck> all) {
            checks = std::move(all);
            answered();
        });
    });
    return checks;
}

} // namespace lumenveil
