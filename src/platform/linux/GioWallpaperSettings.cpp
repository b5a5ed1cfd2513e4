#include "platform/linux/GioWallpaperSettings.h"

#include "platform/linux/GioSettings.h"

#include <string>

namespace lumenveil {
namespace {

using gio::lookUp;
using gio::Schema;
using gio::Settings;

// A string (or enumeration) key; empty when the schema lacks it, since reading a missing key
// aborts too.
std::string stringKey(GSettingsSchema* schema, GSettings* settings, const char* key) {
    if (!g_settings_schema_has_key(schema, key)) {
        return {};
    }
    gchar* value = g_settings_get_string(settings, key);
    std::string text = value ? value : "";
    g_free(value);
    return text;
}

bool prefersDark() {
    const Schema schema = lookUp("org.gnome.desktop.interface");
    if (!schema) {
        return false;
    }
    const Settings settings(g_settings_new_full(schema.get(), nullptr, nullptr));
    return stringKey(schema.get(), settings.get(), "color-scheme") == "prefer-dark";
}

} // namespace

std::optional<WallpaperSetting> readGnomeFamilyWallpaper(DesktopFamily family) {
    const char* schemaID = nullptr;
    const char* pictureKey = "picture-uri";
    switch (family) {
    case DesktopFamily::gnome:
        schemaID = "org.gnome.desktop.background";
        break;
    case DesktopFamily::cinnamon:
        schemaID = "org.cinnamon.desktop.background";
        break;
    case DesktopFamily::mate:
        schemaID = "org.mate.background";
        pictureKey = "picture-filename";
        break;
    default:
        return std::nullopt;
    }
    const Schema schema = lookUp(schemaID);
    if (!schema) {
        return std::nullopt;
    }
    const Settings settings(g_settings_new_full(schema.get(), nullptr, nullptr));
    std::string picture;
    if (family == DesktopFamily::gnome && prefersDark()) {
        picture = stringKey(schema.get(), settings.get(), "picture-uri-dark");
    }
    if (picture.empty()) {
        picture = stringKey(schema.get(), settings.get(), pictureKey);
    }
    return parseGnomeWallpaper(picture, stringKey(schema.get(), settings.get(), "picture-options"),
                               stringKey(schema.get(), settings.get(), "primary-color"));
}

} // namespace lumenveil
