#pragma once

#include "platform/HandlerRegistry.h"
#include "platform/Screens.h"
#include "platform/DesktopCoordinates.h"

#include <QObject>
#include <QScreen>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <xcb/xcb.h>

namespace lumenveil {

// Displays and the pointer as Qt sees them, in the bottom-left coordinate system: the primary
// display's bottom-left corner is the origin and y grows upward. Display IDs are the RandR
// output numbers (0 without RandR).
class QtScreens final : public QObject, public Screens, public Pointer {
public:
    // Where the keyboard focus is, in root coordinates (nothing: no focused window).
    using FocusLocator = std::function<std::optional<Point>()>;

    // The connection is used to ask RandR for output numbers; without one every ID is 0.
    // The main screen is the one holding the focus, else the primary display.
    explicit QtScreens(xcb_connection_t* connection, FocusLocator focus = {});
    ~QtScreens() override;

    std::vector<ScreenInfo> screens() override;
    std::optional<ScreenInfo> mainScreen() override;
    Registration observeChanges(std::function<void()> handler) override;
    Point location() override;

    // The primary display's top-left corner in root coordinates: where window-list
    // coordinates start.
    // Where the primary monitor lies in the root: every conversion of the platform uses it.
    static DesktopCoordinates rootCoordinates();
    // The primary display's refresh rate in hertz; 0 when unknown.
    static double primaryRefreshRate();

private:
    void watchScreen(QScreen* screen);
    void changed();
    std::uint32_t outputID(const QString& name);

    ScreenInfo infoFor(const QScreen* screen, const DesktopCoordinates& primary);

    xcb_connection_t* connection_;
    FocusLocator focus_;
    // Output numbers by output name; asking RandR costs round trips, and every render (up to
    // the display rate during a drag) reads the screens, so they are kept until a display
    // changes.
    std::map<QString, std::uint32_t> outputIDs_;
    HandlerRegistry<std::function<void()>> observers_;
};

} // namespace lumenveil
