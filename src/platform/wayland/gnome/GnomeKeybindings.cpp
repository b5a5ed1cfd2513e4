#include "platform/wayland/gnome/GnomeKeybindings.h"

#include "platform/linux/GioSettings.h"
#include "platform/wayland/gnome/GnomeShellHotkeys.h"

#include <vector>

namespace lumenveil::gnome {
namespace {

constexpr const char* kSchemas[] = {"org.gnome.desktop.wm.keybindings",
                                    "org.gnome.shell.keybindings", "org.gnome.mutter.keybindings",
                                    "org.gnome.mutter.wayland.keybindings",
                                    "org.gnome.settings-daemon.plugins.media-keys"};
constexpr const char* kMediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kCustomKeybinding =
    "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";

// The accelerators a key holds: a list, or a single one in a few older keys.
std::vector<std::string> acceleratorsOf(GSettings* settings, GSettingsSchemaKey* key,
                                        const char* name) {
    const GVariantType* type = g_settings_schema_key_get_value_type(key);
    std::vector<std::string> accelerators;
    GVariant* value = g_settings_get_value(settings, name);
    if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize count = 0;
        const gchar** strings = g_variant_get_strv(value, &count);
        accelerators.assign(strings, strings + count);
        g_free(strings);
    } else if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING)) {
        accelerators.emplace_back(g_variant_get_string(value, nullptr));
    }
    g_variant_unref(value);
    return accelerators;
}

std::string holdingIn(const char* id, const std::string& accelerator) {
    const gio::Schema schema = gio::lookUp(id);
    if (!schema) {
        return "";
    }
    const gio::Settings settings(g_settings_new_full(schema.get(), nullptr, nullptr));
    gchar** names = g_settings_schema_list_keys(schema.get());
    std::string found;
    for (gchar** name = names; name && *name && found.empty(); ++name) {
        GSettingsSchemaKey* key = g_settings_schema_get_key(schema.get(), *name);
        for (const auto& held : acceleratorsOf(settings.get(), key, *name)) {
            if (sameAccelerator(held, accelerator)) {
                const char* summary = g_settings_schema_key_get_summary(key);
                found = std::string("GNOME's “") + (summary && *summary ? summary : *name) + "”";
                break;
            }
        }
        g_settings_schema_key_unref(key);
    }
    g_strfreev(names);
    return found;
}

// The user's own shortcuts (Settings → Keyboard → Custom Shortcuts), each at a path of its own.
std::string customHolding(const std::string& accelerator) {
    const gio::Schema media = gio::lookUp(kMediaKeys);
    const gio::Schema custom = gio::lookUp(kCustomKeybinding);
    if (!media || !custom || !g_settings_schema_has_key(media.get(), "custom-keybindings")) {
        return "";
    }
    const gio::Settings list(g_settings_new_full(media.get(), nullptr, nullptr));
    gchar** paths = g_settings_get_strv(list.get(), "custom-keybindings");
    std::string found;
    for (gchar** path = paths; path && *path && found.empty(); ++path) {
        const gio::Settings one(g_settings_new_full(custom.get(), nullptr, *path));
        gchar* binding = g_settings_get_string(one.get(), "binding");
        gchar* name = g_settings_get_string(one.get(), "name");
        if (binding && sameAccelerator(binding, accelerator)) {
            found = std::string("the custom shortcut “") + (name ? name : "") + "”";
        }
        g_free(binding);
        g_free(name);
    }
    g_strfreev(paths);
    return found;
}

} // namespace

std::string keybindingHolding(const std::string& accelerator) {
    for (const char* id : kSchemas) {
        if (auto found = holdingIn(id, accelerator); !found.empty()) {
            return found;
        }
    }
    return customHolding(accelerator);
}

} // namespace lumenveil::gnome
