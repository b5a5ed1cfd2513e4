#include "platform/wayland/gnome/GnomeKeyboardLayout.h"

#include <gio/gio.h>

namespace lumenveil {

namespace gnome {

xkb::Names keyboardNames(const InputSources& sources, const InputSources& recent,
                         const std::vector<std::string>& options) {
    xkb::Names names;
    std::string id;
    for (const auto* list : {&recent, &sources}) {
        for (const auto& [type, source] : *list) {
            if (type == "xkb" && !source.empty()) {
                id = source;
                break;
            }
        }
        if (!id.empty()) {
            break;
        }
    }
    if (const auto plus = id.find('+'); plus != std::string::npos) {
        names.layout = id.substr(0, plus);
        names.variant = id.substr(plus + 1);
    } else {
        names.layout = id;
    }
    for (const auto& option : options) {
        names.options += (names.options.empty() ? "" : ",") + option;
    }
    return names;
}

bool useKeyboard(KeymapHolder& keymap, const InputSources& sources, const InputSources& recent,
                 const std::vector<std::string>& options) {
    // The keymap is the one source's, whose only layout is the active one.
    const bool changed = keymap.useLayout(0);
    return keymap.useNames(keyboardNames(sources, recent, options)) || changed;
}

} // namespace gnome

namespace {

const char* const kSchema = "org.gnome.desktop.input-sources";

gnome::InputSources sourcesAt(GSettings* settings, const char* key) {
    gnome::InputSources sources;
    GVariant* value = g_settings_get_value(settings, key);
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE("a(ss)"))) {
        GVariantIter iter;
        g_variant_iter_init(&iter, value);
        const gchar* type = nullptr;
        const gchar* id = nullptr;
        while (g_variant_iter_next(&iter, "(&s&s)", &type, &id)) {
            sources.emplace_back(type, id);
        }
    }
    if (value) {
        g_variant_unref(value);
    }
    return sources;
}

std::vector<std::string> optionsAt(GSettings* settings) {
    std::vector<std::string> options;
    gchar** values = g_settings_get_strv(settings, "xkb-options");
    for (gchar** v = values; v && *v; ++v) {
        options.emplace_back(*v);
    }
    g_strfreev(values);
    return options;
}

} // namespace

GnomeKeyboardLayout::GnomeKeyboardLayout() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
    // GSettings aborts on a missing schema or key: both are asked first.
    if (schema && g_settings_schema_has_key(schema, "sources") &&
        g_settings_schema_has_key(schema, "mru-sources") &&
        g_settings_schema_has_key(schema, "xkb-options")) {
        settings_ = g_settings_new_full(schema, nullptr, nullptr);
        handler_ = g_signal_connect(settings_, "changed", G_CALLBACK(settingsChanged), this);
    }
    if (schema) {
        g_settings_schema_unref(schema);
    }
    reload();
}

GnomeKeyboardLayout::~GnomeKeyboardLayout() {
    if (settings_) {
        g_signal_handler_disconnect(settings_, handler_);
        g_object_unref(settings_);
    }
}

void GnomeKeyboardLayout::settingsChanged(GSettings*, const char*, void* self) {
    static_cast<GnomeKeyboardLayout*>(self)->reload();
}

void GnomeKeyboardLayout::reload() {
    const bool first = !keymap_.desktopKeymap();
    const bool changed =
        settings_ ? gnome::useKeyboard(keymap_, sourcesAt(settings_, "sources"),
                                       sourcesAt(settings_, "mru-sources"), optionsAt(settings_))
                  : gnome::useKeyboard(keymap_, {}, {}, {});
    if (changed && !first) {
        observers_.call();
    }
}

std::optional<std::string> GnomeKeyboardLayout::translate(int keyCode, bool shifted) {
    return keyCode < 0 ? std::nullopt : keymap_.text(static_cast<std::uint32_t>(keyCode), shifted);
}

Registration GnomeKeyboardLayout::observeChanges(std::function<void()> handler) {
    return observers_.add(std::move(handler));
}

std::optional<std::string> GnomeKeyboardLayout::keysymName(std::uint32_t keyCode) const {
    return keymap_.keysymName(keyCode);
}

} // namespace lumenveil
