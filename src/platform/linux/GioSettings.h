#pragma once

// GSettings handles for the platforms that read GNOME-family settings (the X11 wallpaper, the
// GNOME Shell backend); header only, as each user links GIO itself.
#include <gio/gio.h>
#include <memory>

namespace lumenveil::gio {

struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Schema = std::unique_ptr<GSettingsSchema, SchemaUnref>;
using Settings = std::unique_ptr<GSettings, ObjectUnref>;

// A schema that is installed, or nothing: GSettings aborts the process on a missing schema.
inline Schema lookUp(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    return Schema(source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr);
}

} // namespace lumenveil::gio
