/*
 * Turns raw xcb requests and replies into owned values. Property reads are split into
 * requestProperty() and takeProperty(), so a caller can send many requests before waiting for the
 * first answer; readProperty() joins the two and costs a full round trip. A property is copied out
 * of its reply as bytes, and cardinals() and text() interpret them only if the format fits. The
 * remaining helpers wait for their answers one by one and report a window that is gone as an empty
 * value, none or zero.
 */
#include "platform/x11/Xcb.h"

#include "platform/x11/Atoms.h"

#include <cstring>
#include <xcb/res.h>

namespace lumenveil::xcb {

std::vector<std::uint32_t> Property::cardinals() const {
    std::vector<std::uint32_t> values;
    if (format != 32) {
        return values;
    }
    // Rounds down, so ten bytes give two values and the last two bytes are ignored. The bytes are
    // copied because the buffer is one of single bytes, not of 32-bit integers.
    values.resize(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

std::optional<std::uint32_t> Property::cardinal() const {
    const auto values = cardinals();
    return values.empty() ? std::nullopt : std::optional<std::uint32_t>(values.front());
}

std::string Property::text() const {
    if (format != 8) {
        return {};
    }
    return std::string(bytes.begin(), bytes.end());
}

xcb_get_property_cookie_t requestProperty(xcb_connection_t* c, xcb_window_t window,
                                          xcb_atom_t property) {
    // The first 0 means the property is not deleted by reading it. The length is in 32-bit units,
    // 16384 * 4 = 65536 bytes; a longer value is cut there without notice.
    return xcb_get_property(c, 0, window, property, XCB_ATOM_ANY, 0, kMaximumPropertyWords);
}

std::optional<Property> takeProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    // A null reply means the request failed, for instance because the window is gone; type none
    // means the window lacks the property. An existing but empty property passes and comes back
    // with no bytes.
    if (!reply || reply->type == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    Property property;
    property.type = reply->type;
    property.format = reply->format;
    if (length > 0) {
        property.bytes.assign(data, data + length);
    }
    return property;
}

std::optional<Property> readProperty(xcb_connection_t* c, xcb_window_t window,
                                     xcb_atom_t property) {
    return takeProperty(c, requestProperty(c, window, property));
}

std::string windowName(xcb_connection_t* c, xcb_window_t window) {
    // An empty new-style name also falls through to the old property, so an empty result means
    // neither holds any text.
    if (auto name = readProperty(c, window, internAtom(c, "_NET_WM_NAME"));
        name && !name->text().empty()) {
        return name->text();
    }
    if (auto name = readProperty(c, window, XCB_ATOM_WM_NAME)) {
        return name->text();
    }
    return {};
}

std::optional<std::int32_t> clientProcess(xcb_connection_t* c, xcb_window_t window) {
    const auto* extension = xcb_get_extension_data(c, &xcb_res_id);
    if (!extension || !extension->present) {
        return std::nullopt;
    }
    Reply<xcb_res_query_version_reply_t> version(
        xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
    if (!version || (version->server_major == 1 && version->server_minor < 2)) {
        return std::nullopt;
    }
    const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    Reply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
    if (!reply) {
        return std::nullopt;
    }
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem;
         xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
            xcb_res_client_id_value_value_length(it.data) >= 1) {
            return static_cast<std::int32_t>(*xcb_res_client_id_value_value(it.data));
        }
    }
    return std::nullopt;
}

// Climbs one parent per round trip: for a client inside a frame, the first answer names the frame,
// the second the root, and the frame is returned. The root itself has no parent and is returned as
// is. After 16 levels without reaching the root the starting window is returned.
xcb_window_t topLevelOf(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
    xcb_window_t current = window;
    for (int depth = 0; depth < 16; ++depth) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr));
        if (!tree) {
            return XCB_WINDOW_NONE;
        }
        if (tree->parent == root || tree->parent == XCB_WINDOW_NONE) {
            return current;
        }
        current = tree->parent;
    }
    return window;
}

xcb_window_t windowManagerWindow(xcb_connection_t* c, xcb_window_t root) {
    const auto check = readProperty(c, root, internAtom(c, "_NET_SUPPORTING_WM_CHECK"));
    return check && check->cardinal() ? *check->cardinal() : xcb_window_t{XCB_WINDOW_NONE};
}

std::uint32_t addEventMask(xcb_connection_t* c, xcb_window_t window, std::uint32_t mask) {
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    // Setting the mask replaces this connection's whole selection on the window, so the old bits
    // are merged in first: 4 before and 1 added writes 5 and returns 4. If the attributes cannot
    // be read, only the new bits are written.
    const std::uint32_t before = attributes ? attributes->your_event_mask : 0;
    const std::uint32_t value = before | mask;
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &value);
    return before;
}

xcb_connection_t* connectAgain() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect() returns an object even on failure, never null, and that object has to be
    // released with xcb_disconnect() too.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return connection;
}

} // namespace lumenveil::xcb
