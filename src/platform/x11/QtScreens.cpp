/*
 * Turns Qt's list of displays and its cursor position into the program's bottom-left coordinates,
 * and tells observers when the displays change. The conversions start from the primary screen's
 * geometry, asked of Qt afresh on each call, so a new primary display moves all results together.
 * Qt's screen signals end in changed(), which runs the registered handlers. RandR output numbers
 * come over the separate xcb connection and are kept in a map by output name.
 */
#include "platform/x11/QtScreens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <vector>
#include <xcb/randr.h>

namespace lumenveil {
namespace {

Rect rectOf(const QRect& r) {
    return Rect{static_cast<double>(r.x()), static_cast<double>(r.y()),
                static_cast<double>(r.width()), static_cast<double>(r.height())};
}

} // namespace

QtScreens::QtScreens(xcb_connection_t* connection, FocusLocator focus)
    : connection_(connection)
    , focus_(std::move(focus)) {
    // Screens that exist already raise no screenAdded, so they are hooked up by hand here. With
    // this object as the context, Qt drops the connections when it is destroyed, and no lambda
    // runs on a dead pointer.
    for (QScreen* screen : QGuiApplication::screens()) {
        watchScreen(screen);
    }
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        changed();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this](QScreen*) { changed(); });
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, [this](QScreen*) { changed(); });
}

QtScreens::~QtScreens() = default;

void QtScreens::watchScreen(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, [this] { changed(); });
    connect(screen, &QScreen::availableGeometryChanged, this, [this] { changed(); });
}

void QtScreens::changed() {
    observers_.call();
}

// Looks in the map first and asks the server only on a miss. A failed resources reply returns 0
// without storing it, so the next call asks again.
std::uint32_t QtScreens::outputID(const QString& name) {
    if (!connection_) {
        return 0;
    }
    if (const auto it = outputIDs_.find(name); it != outputIDs_.end()) {
        return it->second;
    }
    // A display not seen before: every output's name is learnt at once, with all questions
    // asked before any answer is awaited (a display change is when the server is busiest).
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    auto* resources = xcb_randr_get_screen_resources_current_reply(
        connection_, xcb_randr_get_screen_resources_current(connection_, root), nullptr);
    if (!resources) {
        return 0;
    }
    const auto* outputs = xcb_randr_get_screen_resources_current_outputs(resources);
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources);
    std::vector<xcb_randr_get_output_info_cookie_t> cookies;
    cookies.reserve(static_cast<std::size_t>(std::max(count, 0)));
    // With every request sent before the first reply is read, ten outputs cost about one round
    // trip instead of ten.
    for (int i = 0; i < count; ++i) {
        cookies.push_back(
            xcb_randr_get_output_info(connection_, outputs[i], resources->config_timestamp));
    }
    for (int i = 0; i < count; ++i) {
        auto* info = xcb_randr_get_output_info_reply(connection_,
                                                     cookies[static_cast<std::size_t>(i)], nullptr);
        if (info) {
            // The name in the reply has no terminating zero, so its length has to go with it.
            const auto* bytes = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info));
            const int length = xcb_randr_get_output_info_name_length(info);
            outputIDs_.try_emplace(QString::fromUtf8(bytes, length), outputs[i]);
            std::free(info);
        }
    }
    std::free(resources);
    // A name no output has (Qt's fallback screen) is not asked about again.
    return outputIDs_.try_emplace(name, 0).first->second;
}

DesktopCoordinates QtScreens::rootCoordinates() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    // Without a primary screen the conversion is built on an empty rectangle.
    return DesktopCoordinates{primary ? rectOf(primary->geometry()) : Rect{}};
}

double QtScreens::primaryRefreshRate() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->refreshRate() : 0.0;
}

// The caller passes the primary in, so that one screens() call converts all displays against the
// same origin.
ScreenInfo QtScreens::infoFor(const QScreen* screen, const DesktopCoordinates& primary) {
    return ScreenInfo{primary.toScreens(rectOf(screen->geometry())),
                      primary.toScreens(rectOf(screen->availableGeometry())),
                      outputID(screen->name()), screen->devicePixelRatio()};
}

std::vector<ScreenInfo> QtScreens::screens() {
    const DesktopCoordinates primary = rootCoordinates();
    std::vector<ScreenInfo> result;
    for (QScreen* screen : QGuiApplication::screens()) {
        result.push_back(infoFor(screen, primary));
    }
    return result;
}

std::optional<ScreenInfo> QtScreens::mainScreen() {
    const QScreen* chosen = QGuiApplication::primaryScreen();
    if (focus_) {
        if (const auto centre = focus_()) {
            // The focus point and Qt's geometries are compared in root coordinates, before any
            // conversion. A point on no screen leaves the primary display chosen.
            const QPoint p(static_cast<int>(centre->x), static_cast<int>(centre->y));
            for (const QScreen* screen : QGuiApplication::screens()) {
                if (screen->geometry().contains(p)) {
                    chosen = screen;
                    break;
                }
            }
        }
    }
    if (!chosen) {
        return std::nullopt;
    }
    return infoFor(chosen, rootCoordinates());
}

Registration QtScreens::observeChanges(std::function<void()> handler) {
    return observers_.add(std::move(handler));
}

// Qt counts y downward from the top, so the pointer goes through the same conversion as the screen
// rectangles.
Point QtScreens::location() {
    const QPoint p = QCursor::pos();
    return rootCoordinates().toScreens(
        Point{static_cast<double>(p.x()), static_cast<double>(p.y())});
}

} // namespace lumenveil
