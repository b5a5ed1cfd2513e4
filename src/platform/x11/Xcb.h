#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <xcb/xcb.h>

namespace lumenveil::xcb {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// An XCB reply, freed with the object.
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Property values come from other programs: how much of one is read at most (64 KiB).
inline constexpr std::uint32_t kMaximumPropertyWords = 16384;

// A property's raw value; absent when the window does not have it.
struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    std::vector<std::uint8_t> bytes;

    std::vector<std::uint32_t> cardinals() const;
    std::optional<std::uint32_t> cardinal() const;
    std::string text() const;
};

xcb_get_property_cookie_t requestProperty(xcb_connection_t* c, xcb_window_t window,
                                          xcb_atom_t property);
std::optional<Property> takeProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie);
std::optional<Property> readProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property);

// A window's name as its program set it (the EWMH name, else the old one); empty without one.
std::string windowName(xcb_connection_t* c, xcb_window_t window);
// A window's ancestor just below the root (a managed window's frame); none when it is gone.
xcb_window_t topLevelOf(xcb_connection_t* c, xcb_window_t root, xcb_window_t window);
// A further connection to the server DISPLAY names (as Qt's is); none when it cannot be made.
xcb_connection_t* connectAgain();
// Adds to what the connection selects on the window, keeping what it selected before; returns
// that earlier choice.
std::uint32_t addEventMask(xcb_connection_t* c, xcb_window_t window, std::uint32_t mask);
// The process of the local client that made the window, as the server knows it (X-Resource);
// none for a remote client, a window that is gone, or a server without the extension.
std::optional<std::int32_t> clientProcess(xcb_connection_t* c, xcb_window_t window);
// The running EWMH window manager's own window, none without one.
xcb_window_t windowManagerWindow(xcb_connection_t* c, xcb_window_t root);

} // namespace lumenveil::xcb
