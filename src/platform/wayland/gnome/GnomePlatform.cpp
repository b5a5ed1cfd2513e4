#include "platform/wayland/gnome/GnomePlatform.h"

#include "platform/linux/DesktopWallpaper.h"
#include "platform/qt/HudPicture.h"
#include "platform/wayland/common/WaylandCommon.h"
#include "platform/wayland/gnome/GnomeKeybindings.h"
#include "platform/wayland/gnome/GnomeKeyboardLayout.h"
#include "platform/wayland/gnome/GnomeShellBridge.h"
#include "platform/wayland/gnome/GnomeShellHotkeys.h"
#include "platform/wayland/gnome/ShellPanels.h"
#include "platform/wayland/reported/ReportedWindowList.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <utility>

namespace lumenveil {
namespace {

// PNG at zlib's fastest level: a flat or tinted picture shrinks as much as at the slowest, a
// photograph nearly as much, in a fraction of the time (Qt's quality q is level (100 - q) * 9 /
// 91).
constexpr int kPngQuality = 80;
constexpr const char* kFolderPrefix = "lumenveil-pictures-";

// Whether the folder of that process id belongs to a Lumenveil that still runs.
bool ownerRuns(const QString& pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "lumenveil";
}

// Where the panels' pictures are written for the Shell to read: the user's runtime directory
// (memory, on most systems), in a folder of this process's own that goes with it. The folders
// a Lumenveil left when it ended without clearing up go when the next one starts.
class PictureFolder {
public:
    PictureFolder() {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const QString base =
            runtime && *runtime ? QString::fromLocal8Bit(runtime) : QDir::tempPath();
        const QString prefix = QString::fromLatin1(kFolderPrefix);
        for (const QString& name :
             QDir(base).entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (!ownerRuns(name.mid(prefix.size()))) {
                QDir(base + QLatin1Char('/') + name).removeRecursively();
            }
        }
        path_ = base + QLatin1Char('/') + prefix + QString::number(::getpid());
        QDir().mkpath(path_);
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~PictureFolder() { QDir(path_).removeRecursively(); }
    PictureFolder(const PictureFolder&) = delete;
    PictureFolder& operator=(const PictureFolder&) = delete;

    // On the background work.
    std::string write(const Image& picture) {
        if (picture.width <= 0 || picture.height <= 0) {
            return "";
        }
        QImage image(reinterpret_cast<const uchar*>(picture.pixels.data()), picture.width,
                     picture.height, picture.width * 4, QImage::Format_ARGB32_Premultiplied);
        // An opaque picture goes without its alpha: a quarter less to compress and to read.
        const bool opaque = std::all_of(picture.pixels.begin(), picture.pixels.end(),
                                        [](std::uint32_t p) { return p >> 24 == 0xFF; });
        if (opaque) {
            image = image.convertToFormat(QImage::Format_RGB32);
        }
        // A new name each time: the Shell keeps pictures by their file's name.
        const QString file = path_ + QStringLiteral("/%1.png").arg(++count_);
        if (!image.save(file, "PNG", kPngQuality)) {
            QFile::remove(file);
            std::fprintf(stderr, "lumenveil: cannot write a picture for GNOME Shell in %s\n",
                         qPrintable(path_));
            return "";
        }
        return file.toStdString();
    }
    static void drop(const std::string& file) { QFile::remove(QString::fromStdString(file)); }

private:
    QString path_;
    std::atomic<int> count_ = 0;
};

} // namespace

struct GnomePlatform::Services {
    explicit Services(Options o)
        : options(std::move(o))
        , common(
              options.releasePage, [this] { return windows.pointerCentre(); }, nullptr,
              WaylandCommon::Panels::compositorsOwn) {
        windows.setFetch([this] {
            const auto report = bridge.report();
            if (!report || !windows.take(*report)) {
                windows.noReport();
            }
        });
        layoutObserver = keyboardLayout.observeChanges([this] { hotkeys.grabAgain(); });
    }

    ~Services() { common.loop.discardPending(); }

    void setReporting(bool on) {
        if (!bridge.watch(on) && on) {
            std::fprintf(stderr, "lumenveil: the GNOME Shell extension does not report windows, "
                                 "so the overlays show nothing\n");
        }
        if (!on) {
            windows.forget();
        }
        watching = on;
    }

    // The extension went: its grabs and its reports with it.
    void lost() {
        windows.forget();
        hotkeys.shellLost();
    }

    // The extension came back (the Shell enabled it again after the lock screen).
    void reconnected() {
        panels.sendEverything();
        if (watching) {
            bridge.watch(true);
        }
        hotkeys.grabAgain();
    }

    Options options;
    // Before the background work that writes into it, which ends first.
    PictureFolder pictures;
    WaylandCommon common;
    bool watching = false;
    ReportedWindowList windows{[this](bool on) { setReporting(on); },
                               [this] { return common.primaryCorner(); }};
    // A report of a new focus: the extension moved the hole by itself, and the program's word
    // on it goes again even where the program's answer did not change.
    void takeReport(std::string_view report) {
        const std::string activeBefore = windows.activeId();
        windows.take(report);
        if (windows.activeId() != activeBefore) {
            panels.resendFocusShapes();
        }
    }

    GnomeShellBridge bridge{
        GnomeShellBridge::Handlers{[this](std::string_view report) { takeReport(report); },
                                   [this](const std::string& name) { hotkeys.pressed(name); },
                                   [this] { reconnected(); }, [this] { lost(); }}};
    // The output under a rectangle of the stage (the layout), and how the stage relates to it.
    std::optional<ShellPanelFactory::Monitor> monitorAt(const Rect& stage) const {
        if (!common.display) {
            return std::nullopt;
        }
        const Point middle{stage.x + stage.width / 2, stage.y + stage.height / 2};
        for (const WaylandOutput* output : common.display->outputs()) {
            if (output->layout.contains(middle)) {
                return ShellPanelFactory::Monitor{output->layout, shellStageScale(*output)};
            }
        }
        return std::nullopt;
    }
    ShellPanelFactory panels{
        common.loop, common.backgroundWork,
        [this] { return common.screens ? common.screens->coordinates() : DesktopCoordinates{}; },
        ShellPanelFactory::Hooks{
            [this](const std::string& changes) { bridge.apply(changes); },
            [this](const Image& picture) { return pictures.write(picture); }, &PictureFolder::drop,
            &hudPicture, [this](const Rect& stage) { return monitorAt(stage); },
            [this](std::uint32_t windowID) { return windows.compositorId(windowID); }}};
    GnomeKeyboardLayout keyboardLayout;
    GnomeShellHotkeys hotkeys{
        [this](const std::map<std::string, std::string>& accelerators) {
            return bridge.setShortcuts(accelerators);
        },
        [this](std::uint32_t keyCode) { return keyboardLayout.keysymName(keyCode); },
        &gnome::keybindingHolding, HeldShortcutsRecord::sessionPath()};
    Registration layoutObserver;
    DesktopWallpaper wallpaper{common.loop, DesktopWallpaper::settingsEnvironment(), nullptr};
};

GnomePlatform::GnomePlatform(Options options) {
    auto services = std::make_unique<Services>(std::move(options));
    if (!services->common.display) {
        problem_ = "no Wayland compositor answers on WAYLAND_DISPLAY";
        decided();
        return;
    }
    // Kept when the open fails too, until the platform goes: the answer may come from inside
    // the bridge.
    services_ = std::move(services);
    services_->bridge.open([this](bool opened) {
        Services& s = *services_;
        // The doctor or a probe beside a running Lumenveil finds the extension taken: that is
        // no failure.
        available_ = opened || (s.options.diagnosis && s.bridge.busy());
        if (!available_) {
            problem_ = s.bridge.problem();
            extensionProblem_ = s.bridge.extensionProblem();
        }
        decided();
    });
}

GnomePlatform::~GnomePlatform() = default;

void GnomePlatform::decided() {
    decided_ = true;
    for (const auto& ready : std::exchange(waiting_, {})) {
        ready();
    }
}

void GnomePlatform::whenOpen(std::function<void()> ready) {
    if (decided_) {
        ready();
    } else {
        waiting_.push_back(std::move(ready));
    }
}

bool GnomePlatform::isAvailable() const {
    return available_;
}

const std::string& GnomePlatform::problem() const {
    return problem_;
}

const std::optional<gnome::ExtensionProblem>& GnomePlatform::extensionProblem() const {
    return extensionProblem_;
}

UrlOpener& GnomePlatform::urlOpener() {
    return services_->common.urls;
}

Platform GnomePlatform::platform() {
    Services& s = *services_;
    return s.common.platform(s.windows, s.windows, s.wallpaper, s.hotkeys, s.keyboardLayout,
                             &s.panels);
}

std::vector<DoctorCheck> GnomePlatform::doctorChecks() {
    Services& s = *services_;
    std::vector<DoctorCheck> checks;
    checks.push_back(
        {"session", DoctorCheck::State::ok,
         "Wayland, GNOME Shell " + s.bridge.shellVersion() + "; our extension draws the overlays",
         ""});
    const std::string version = s.bridge.extensionVersion();
    checks.push_back({"extension", DoctorCheck::State::ok,
                      s.bridge.uuid() + " " + (version.empty() ? std::string() : version + ", ") +
                          s.bridge.extensionState(),
                      ""});
    if (s.bridge.isOpen()) {
        const auto report = s.bridge.report();
        checks.push_back({"handshake", report ? DoctorCheck::State::ok : DoctorCheck::State::failed,
                          report ? "the extension speaks version " +
                                       std::to_string(GnomeShellBridge::kVersion) +
                                       " and reports the windows"
                                 : "the extension said hello but sends no report",
                          "Log out and in again, so that GNOME Shell loads the extension anew."});
    } else {
        checks.push_back({"handshake", DoctorCheck::State::ok,
                          "left to the running Lumenveil, the extension's client", ""});
    }
    checks.push_back(
        {"blur", DoctorCheck::State::ok, "GNOME Shell blurs behind Blur background by itself", ""});
    return checks;
}

} // namespace lumenveil
