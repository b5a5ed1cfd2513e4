#include "platform/x11/Xcb.h"

#include <cstring>

namespace lumenveil::xcb {

Atoms::Atoms(xcb_connection_t* connection, const std::vector<std::string>& names) {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(names.size());
    for (const auto& name : names) {
        cookies.push_back(
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection, cookies[i], nullptr));
        atoms_[names[i]] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
}

xcb_atom_t Atoms::operator[](std::string_view name) const {
    const auto it = atoms_.find(name);
    return it == atoms_.end() ? xcb_atom_t{XCB_ATOM_NONE} : it->second;
}

std::vector<std::uint32_t> Property::cardinals() const {
    std::vector<std::uint32_t> values;
    if (format != 32) {
        return values;
    }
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
    return xcb_get_property(c, 0, window, property, XCB_ATOM_ANY, 0, kMaximumPropertyWords);
}

std::optional<Property> takeProperty(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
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

} // namespace lumenveil::xcb
